#include "FailureDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <exception>

#include "FieldText.h"

namespace {

// Laying out a message of a megabyte takes the box seconds and makes it wider
// than any screen; past this length the box shows the message's start and end
// and keeps the whole text under "Show Details..." to read and copy.
constexpr qsizetype LongestMessageShownWhole = 500;

QString elidedInTheMiddle(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype head = (length - 1) / 2;
    qsizetype tail = head;
    // Never cut a character outside the Basic Multilingual Plane in two.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

} // namespace

void showFailure(const QString &message)
{
    const QPointer<QWidget> activeWindow = QApplication::activeWindow();
    const QPointer<QWidget> focusWidget = QApplication::focusWidget();

    // Parented to the active window so that it opens over it, on its monitor.
    const QString text = withFullStop(message);
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    elidedInTheMiddle(text, LongestMessageShownWhole), QMessageBox::Ok, activeWindow);
    box.setTextFormat(Qt::PlainText);
    if (text.size() > LongestMessageShownWhole)
        box.setDetailedText(text);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    if (activeWindow)
        activeWindow->activateWindow();
    if (focusWidget)
        focusWidget->setFocus(Qt::ActiveWindowFocusReason);
}

void runGuarded(const std::function<void()> &handler) noexcept
{
    try {
        handler();
    } catch (const EndingFailure &failure) {
        // Nothing more may run: no destructor, no handler at exit.
        showFailure(failure.message());
        std::_Exit(failure.exitCode());
    } catch (const Failure &failure) {
        showFailure(failure.message());
    } catch (const std::exception &exception) {
        showFailure(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        showFailure(QStringLiteral("Unexpected failure"));
    }
}
