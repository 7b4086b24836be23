#include "Platform.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

#include "PlatformText.h"

namespace {

// Gives a window the outer size it was asked for once the window manager
// has told Qt how large its frame is; until then the frame counts as zero.
class FrameSizeKeeper : public QObject
{
public:
    FrameSizeKeeper(QWidget &window, QSize frameSize) : QObject(&window), m_window(window), m_frameSize(frameSize)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fitOnceFrameIsKnown();
        return false;
    }

private:
    void fitOnceFrameIsKnown()
    {
        const QSize frame = m_window.frameGeometry().size() - m_window.size();
        if (frame.isNull())
            return;
        m_window.removeEventFilter(this);
        m_window.resize(m_frameSize - frame);
        deleteLater();
    }

    QWidget &m_window;
    QSize m_frameSize;
};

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

std::int32_t textToInt(const QString &text)
{
    const std::u16string_view units(reinterpret_cast<const char16_t *>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    if (const std::optional<std::int32_t> value = PlatformText::parseInteger(units))
        return *value;
    const std::u16string message = PlatformText::invalidIntegerMessage(units);
    throw Failure(QString(reinterpret_cast<const QChar *>(message.data()), static_cast<qsizetype>(message.size())));
}

QString intToText(std::int32_t value) { return QString::number(value); }

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype firstDot = name.indexOf(u'.');
    if (firstDot >= 0)
        name.truncate(firstDot);
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString &message)
{
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

QString textFromCodePage(const char *bytes, int length)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes, length);
#else
    // The local encoding here is usually UTF-8, not an 8-bit code page;
    // Latin-1 keeps one character per byte and never drops a byte.
    return QString::fromLatin1(bytes, length);
#endif
}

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
    } catch (const Failure &failure) {
        showFailure(failure.message());
    } catch (const std::exception &exception) {
        showFailure(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        showFailure(QStringLiteral("Unexpected failure"));
    }
}

QFont formFont()
{
#ifdef Q_OS_WIN
    QFont font(QStringLiteral("MS Sans Serif"));
#else
    QFont font(QStringLiteral("Nimbus Sans Narrow"));
#endif
    font.setPixelSize(11);
    return font;
}

void placeWindowFrame(QWidget &window, const QRect &frameGeometry)
{
    window.move(frameGeometry.topLeft());
    window.resize(frameGeometry.size());
    new FrameSizeKeeper(window, frameGeometry.size());
}
