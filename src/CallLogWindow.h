#pragma once

// The call log's window: a second window that shows the log's header, the
// header's driver library line wrapped above the list so that it is in view
// whatever its length, and every entry as it comes, with Copy, Save... and
// Clear. It is made on first use, so that start-up does not pay for it, and
// never takes the activation or the focus from the main window when an
// entry arrives. It belongs to the main window, which deletes it, but is not
// owned by it in the window system's sense: an owned window would stay above
// the main window even when that is activated. Closing it hides it; closing
// the main window ends the program with it open.

#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

class CallLogWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CallLogWindow(QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return m_view; }
    QString text() const;
    // Writes the log's lines to the file as UTF-8; false with the reason when it cannot.
    bool saveTo(const QString &path, QString *reason) const;

private:
    void append(const QString &line);
    void reload();
    void showDropped();
    void copy();
    void save();

    QLabel *m_library;
    QPlainTextEdit *m_view;
    QLabel *m_dropped;
};

// Where the log window goes when it first opens: beside the main window's
// frame, right or else left, where at least 600 pixels of the available
// screen are free there, its size cut to what is free; otherwise nothing,
// and the system places it.
std::optional<QRect> placeBesideOwner(const QRect &ownerFrame, const QRect &available, const QSize &wanted);

// The owner's log window, or null before its first use.
CallLogWindow *callLogWindowOf(QWidget &owner);

// The owner's log window, made on first use. With activate it is shown and
// activated; without, shown behind the active window without taking the
// activation (the --call-log start).
CallLogWindow &showCallLogWindow(QWidget &owner, bool activate);

// Ctrl+L in the window opens and activates its call log window. Installed
// from outside the window, which handles no events but its buttons' clicks.
void installCallLogShortcut(QWidget &window);

// The box for a call log file that stopped, shown once: by the click's
// dispatch point after its handler, and from the event loop for a file that
// stopped outside a handler while the form is open, unless a modal window
// is open then (the next click's end shows it).
void showCallLogFileFailure();
void reportCallLogFileStops(QWidget &form);
