/*
 * Shows the process-wide CallLog in a separate top-level window and follows it by signals:
 * lineAdded appends one entry, cleared rebuilds the view from the log. Copying and saving read the
 * view's own text, so they give what it holds, header included. The window has no parent widget; a
 * holder object, child of the main window and found again by its object name, keeps it and deletes
 * it. showCallLogWindow() is the way in, for the Ctrl+L shortcut too, and makes the window on
 * first use. Apart from the window, a log file that stopped is reported in a box, from a click's
 * end or from the event loop.
 */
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
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "CallLog.h"
#include "FailureDisplay.h"

namespace {

constexpr char WindowName[] = "CallLogWindow";
constexpr char HolderName[] = "CallLogWindowHolder";
// Matched against the header lines as the log holds them, with their "# "; reload() takes those
// two characters off for the label.
constexpr char LibraryLine[] = "# driver library: ";
// With less than this free on both sides, placeBesideOwner() gives no place.
constexpr int FreeWidthBeside = 600;

// The owner's child that deletes its log window with it.
class CallLogWindowHolder : public QObject
{
public:
    explicit CallLogWindowHolder(QObject *owner) : QObject(owner) { setObjectName(QLatin1String(HolderName)); }
    std::unique_ptr<CallLogWindow> window;
};

CallLogWindowHolder *holderOf(QWidget &owner)
{
    // The cast is unchecked and rests on the name alone, so no other direct child of the owner may
    // carry HolderName. The holder class has no Q_OBJECT, so findChild() cannot look for it by its
    // own type.
    return static_cast<CallLogWindowHolder *>(
        owner.findChild<QObject *>(QLatin1String(HolderName), Qt::FindDirectChildrenOnly));
}

// The system's fixed-pitch font, or another fixed-pitch one where the system
// names one that is not there (Courier New under wine, say).
QFont fixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // QFontInfo tells of the font the system really matched, QFont only of the one asked for, so a
    // substitute of varying width is noticed here. If no installed family is fixed-pitch, the
    // first choice stays.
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

// The button is made without a parent; it gets the window as its parent, and so its owner, when
// the constructor adds the row to the window's layout.
QPushButton *addButton(QHBoxLayout &row, const QString &caption, const QString &accessibleName)
{
    auto *button = new QPushButton(caption);
    button->setAccessibleName(accessibleName);
    button->setAutoDefault(false);
    row.addWidget(button);
    return button;
}

} // namespace

CallLogWindow::CallLogWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_library(new QLabel), m_view(new QPlainTextEdit), m_dropped(new QLabel)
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
    m_library->setObjectName(QStringLiteral("CallLogLibrary"));
    m_library->setWordWrap(true);
    m_library->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_library->setTextFormat(Qt::PlainText);
    m_dropped->setObjectName(QStringLiteral("CallLogDropped"));

    auto *buttons = new QHBoxLayout;
    // The stretch of 1 gives the label the spare width, so the buttons stay at the right edge even
    // while it is empty.
    buttons->addWidget(m_dropped, 1);
    connect(addButton(*buttons, tr("&Copy"), tr("Copy the log")), &QPushButton::clicked, this, &CallLogWindow::copy);
    connect(addButton(*buttons, tr("&Save..."), tr("Save the log to a file")), &QPushButton::clicked, this,
            &CallLogWindow::save);
    // Clears the log and not the view: the view is refilled by reload() when the log signals
    // cleared.
    connect(addButton(*buttons, tr("C&lear"), tr("Clear the log")), &QPushButton::clicked, this,
            [] { CallLog::instance().clear(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_library);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    // Measured in the view's font: about 110 characters by 30 lines, from which the label, the
    // buttons and the margins still take their share.
    const QFontMetrics metrics(m_view->font());
    resize(metrics.horizontalAdvance(QLatin1Char('x')) * 110, metrics.lineSpacing() * 30);

    connect(&CallLog::instance(), &CallLog::lineAdded, this, &CallLogWindow::append);
    connect(&CallLog::instance(), &CallLog::cleared, this, &CallLogWindow::reload);
    // Brings in what the log gathered before this window was made; later entries come through
    // append().
    reload();
}

QString CallLogWindow::text() const { return m_view->toPlainText(); }

// QSaveFile writes to a temporary file and replaces the target only at commit(), so a save that
// fails before then leaves an existing file as it was. The reason is set only on failure and must
// not be null.
bool CallLogWindow::saveTo(const QString &path, QString *reason) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    // The text is checked as written and flushed: Qt 6.4's commit() does not
    // always say that its own flush failed (a full disk, the size limit).
    const QByteArray bytes = (text() + QLatin1Char('\n')).toUtf8();
    // Cleared so that a value left by some earlier call is not given as the reason for this write;
    // if it is still 0 after a failure, the file's own text is used.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The system's reason: the file's own text is "Unknown error" here.
        *reason = errno != 0 ? qt_error_string(errno) : file.errorString();
        file.cancelWriting();
        return false;
    }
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
    // Read before the line is added, since that can raise the maximum: a bar at 40 of 40 would
    // stand at 40 of 41 afterwards and no longer seem at the end. A bar with nothing to scroll, 0
    // of 0, counts as at the end.
    const bool atEnd = bar->value() == bar->maximum();
    const int kept = bar->value();
    m_view->appendPlainText(line);
    bar->setValue(atEnd ? bar->maximum() : kept);
    showDropped();
}

// Builds the whole view anew, header and kept entries. Unlike append(), it ends at the last line
// whatever the reader's place was.
void CallLogWindow::reload()
{
    CallLog &log = CallLog::instance();
    QStringList lines = log.header();
    for (const QString &line : log.lines())
        lines << line;
    m_view->setPlainText(lines.join(QLatin1Char('\n')));
    const auto library = std::find_if(log.header().begin(), log.header().end(),
                                      [](const QString &line) { return line.startsWith(QLatin1String(LibraryLine)); });
    // Drops the "# ": "# driver library: x.so" is shown as "driver library: x.so". Without such a
    // line in the header the label is hidden and takes no room.
    m_library->setText(library == log.header().end() ? QString() : library->mid(2));
    m_library->setVisible(library != log.header().end());
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
    showDropped();
}

void CallLogWindow::showDropped()
{
    const std::uint64_t dropped = CallLog::instance().droppedLines();
    m_dropped->setText(dropped == 0 ? QString() : tr("%1 older entries dropped").arg(dropped));
}

// With nothing selected, the whole text is copied.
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
    // The dialog gives an empty path when it is cancelled; nothing is written or said then.
    if (path.isEmpty())
        return;
    QString reason;
    if (!saveTo(path, &reason))
        QMessageBox::warning(this, windowTitle(), tr("The log could not be saved to %1: %2").arg(path, reason));
}

std::optional<QRect> placeBesideOwner(const QRect &ownerFrame, const QRect &available, const QSize &wanted)
{
    // QRect's right() and bottom() are the last pixel inside, not the one after, hence the + 1
    // where a position is worked out below.
    const int freeRight = available.right() - ownerFrame.right();
    const int freeLeft = ownerFrame.left() - available.left();
    const int free = std::max(freeRight, freeLeft);
    if (free < FreeWidthBeside)
        return std::nullopt;
    const int width = std::min(wanted.width(), free);
    const int height = std::min(wanted.height(), available.height());
    const int x = freeRight >= FreeWidthBeside ? ownerFrame.right() + 1 : ownerFrame.left() - width;
    // Level with the owner's top, but moved up where the bottom would leave the screen: with rows
    // 0 to 1039 available, a height of 700 and the owner at 500, y is 340. The height was cut to
    // the available one first, because std::clamp needs its lower bound not above its upper one.
    const int y = std::clamp(ownerFrame.top(), available.top(), available.bottom() + 1 - height);
    return QRect(x, y, width, height);
}

CallLogWindow *callLogWindowOf(QWidget &owner)
{
    CallLogWindowHolder *holder = holderOf(owner);
    return holder ? holder->window.get() : nullptr;
}

namespace {

// Made without a parent widget, so that the window system does not keep it
// above the owner, and placed beside the owner where there is room.
CallLogWindow &makeCallLogWindow(QWidget &owner)
{
    // The owner deletes the holder as its child, and from here on holderOf() finds it, so a second
    // call of showCallLogWindow() reuses this window.
    auto *holder = new CallLogWindowHolder(&owner);
    holder->window = std::make_unique<CallLogWindow>();
    CallLogWindow &window = *holder->window;
    // The main window's close ends the program, this one open or not.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    if (QScreen *screen = owner.screen()) {
        // The frame is the owner's size: its own is not known before it shows.
        const QSize frameExtra = owner.frameGeometry().size() - owner.size();
        const std::optional<QRect> place =
            placeBesideOwner(owner.frameGeometry(), screen->availableGeometry(), window.size() + frameExtra);
        if (place) {
            window.move(place->topLeft());
            // move() places the frame but resize() sets the size inside it, so the extra added
            // above comes off again: with a frame of 16 by 39, a 900 by 700 window asks for 916 by
            // 739 and, if granted, is resized to 900 by 700.
            window.resize(place->size() - frameExtra);
        }
    }
    return window;
}

} // namespace

CallLogWindow &showCallLogWindow(QWidget &owner, bool activate)
{
    CallLogWindow *window = callLogWindowOf(owner);
    if (window == nullptr)
        window = &makeCallLogWindow(owner);
    // Set before show(), which reads it, and at each call, since the window is kept and an earlier
    // call may have left the other value.
    window->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    window->show();
    // show() does nothing for a window already visible, so bringing it forward takes these two
    // calls.
    if (activate) {
        window->raise();
        window->activateWindow();
    }
    return *window;
}

void installCallLogShortcut(QWidget &window)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &window);
    // Works while this window is the active one. The log window has no parent and counts as
    // another window, so the shortcut does not fire there.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { showCallLogWindow(window, true); });
}

void showCallLogFileFailure()
{
    // An empty text means there is nothing to report, so this can be called after any click.
    const QString failure = CallLog::instance().takeFileFailure();
    if (!failure.isEmpty())
        showFailure(failure);
}

namespace {

// Says a stop that came outside a handler, from the event loop, while the
// form is open and no modal window is.
class CallLogFileReporter : public QObject
{
public:
    // As the form's child the reporter is deleted with it, which keeps the reference below from
    // outliving the form.
    explicit CallLogFileReporter(QWidget &form) : QObject(&form), m_form(form) {}

    void reportUnlessBusy()
    {
        // While busy, the failure is not taken from the log, so it is still there for the next
        // call.
        if (m_form.isVisible() && QApplication::activeModalWidget() == nullptr)
            showCallLogFileFailure();
    }

private:
    QWidget &m_form;
};

} // namespace

void reportCallLogFileStops(QWidget &form)
{
    auto *reporter = new CallLogFileReporter(form);
    // Queued, so that the box opens from the event loop and not inside the code that was writing
    // to the log when the file stopped. If a click's end has shown the failure by then, there is
    // nothing left to show.
    QObject::connect(&CallLog::instance(), &CallLog::fileStopped, reporter, &CallLogFileReporter::reportUnlessBusy,
                     Qt::QueuedConnection);
}
