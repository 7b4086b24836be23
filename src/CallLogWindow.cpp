#include "CallLogWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "CallLog.h"
#include "FailureDisplay.h"

namespace {

constexpr char WindowName[] = "CallLogWindow";

// The system's fixed-pitch font, or another fixed-pitch one where the system
// names one that is not there (Courier New under wine, say).
QFont fixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) {
        for (const QString &family : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(family)) {
                font.setFamily(family);
                break;
            }
        }
    }
    return font;
}

QPushButton *addButton(QHBoxLayout &row, const QString &caption, const QString &accessibleName)
{
    auto *button = new QPushButton(caption);
    button->setAccessibleName(accessibleName);
    button->setAutoDefault(false);
    row.addWidget(button);
    return button;
}

} // namespace

CallLogWindow::CallLogWindow(QWidget *owner)
    : QWidget(owner, Qt::Window), m_view(new QPlainTextEdit), m_dropped(new QLabel)
{
    setObjectName(QLatin1String(WindowName));
    setWindowTitle(QStringLiteral("LedPanel call log"));
    setAccessibleName(QStringLiteral("Call log"));
    m_view->setObjectName(QStringLiteral("CallLogView"));
    m_view->setAccessibleName(QStringLiteral("Driver calls"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(fixedPitchFont());
    // The header's lines and the entries the log keeps.
    m_view->setMaximumBlockCount(static_cast<int>(CallLog::KeptLines) + CallLog::instance().header().size());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_dropped, 1);
    connect(addButton(*buttons, tr("&Copy"), tr("Copy the log")), &QPushButton::clicked, this, &CallLogWindow::copy);
    connect(addButton(*buttons, tr("&Save..."), tr("Save the log to a file")), &QPushButton::clicked, this,
            &CallLogWindow::save);
    connect(addButton(*buttons, tr("C&lear"), tr("Clear the log")), &QPushButton::clicked, this,
            [] { CallLog::instance().clear(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    const QFontMetrics metrics(m_view->font());
    resize(metrics.horizontalAdvance(QLatin1Char('x')) * 110, metrics.lineSpacing() * 30);

    connect(&CallLog::instance(), &CallLog::lineAdded, this, &CallLogWindow::append);
    connect(&CallLog::instance(), &CallLog::cleared, this, &CallLogWindow::reload);
    reload();
}

QString CallLogWindow::text() const { return m_view->toPlainText(); }

bool CallLogWindow::saveTo(const QString &path, QString *reason) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    file.write((text() + QLatin1Char('\n')).toUtf8());
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

void CallLogWindow::append(const QString &line)
{
    // The place of a reader who scrolled up is kept; at the end, the view
    // follows the new entries.
    QScrollBar *bar = m_view->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const int kept = bar->value();
    m_view->appendPlainText(line);
    bar->setValue(atEnd ? bar->maximum() : kept);
    showDropped();
}

void CallLogWindow::reload()
{
    CallLog &log = CallLog::instance();
    QStringList lines = log.header();
    for (const QString &line : log.lines())
        lines << line;
    m_view->setPlainText(lines.join(QLatin1Char('\n')));
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
    showDropped();
}

void CallLogWindow::showDropped()
{
    const std::uint64_t dropped = CallLog::instance().droppedLines();
    m_dropped->setText(dropped == 0 ? QString() : tr("%1 older entries dropped").arg(dropped));
}

void CallLogWindow::copy()
{
    const QString selected = m_view->textCursor().selectedText();
    // A selection's line ends come as paragraph separators.
    QApplication::clipboard()->setText(selected.isEmpty() ? text()
                                                          : QString(selected).replace(QChar::ParagraphSeparator, '\n'));
}

void CallLogWindow::save()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the call log"), QStringLiteral("ledpanel-calls.log"),
                                                      tr("Text files (*.log *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString reason;
    if (!saveTo(path, &reason))
        QMessageBox::warning(this, windowTitle(), tr("The log could not be saved to %1: %2").arg(path, reason));
}

CallLogWindow &showCallLogWindow(QWidget &owner, bool activate)
{
    auto *window = owner.findChild<CallLogWindow *>(QLatin1String(WindowName), Qt::FindDirectChildrenOnly);
    if (window == nullptr)
        window = new CallLogWindow(&owner);
    window->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    window->show();
    if (activate) {
        window->raise();
        window->activateWindow();
    }
    return *window;
}

void installCallLogShortcut(QWidget &window)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { showCallLogWindow(window, true); });
}

void showCallLogFileFailure()
{
    const QString failure = CallLog::instance().takeFileFailure();
    if (!failure.isEmpty())
        showFailure(failure);
}

namespace {

void showCallLogFileFailureUnlessModal()
{
    if (QApplication::activeModalWidget() == nullptr)
        showCallLogFileFailure();
}

} // namespace

void reportCallLogFileStops(QObject &context)
{
    QObject::connect(&CallLog::instance(), &CallLog::fileStopped, &context, &showCallLogFileFailureUnlessModal,
                     Qt::QueuedConnection);
}
