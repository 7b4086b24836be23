#pragma once

// The call log: every driver library call the handlers make, with its
// arguments, its duration and its result exactly as returned, kept by the
// program itself from its start, whichever library answers. One line per
// entry, the same in the log window and in a --call-log=FILE:
//   +1234 ms  SetMode(handle=1, channel=1, mode=0) -> 0  [15 us]
//   +1300 ms  DeviceChannels(handle=0) faulted: Access violation at ...  [9 us]
//   +1420 ms  SetModeButton: CurrentChannelEdit "x1" is not an integer; nothing sent
// The time is since the program started; the duration is the call's own.
// Lines of a header (the program, the platform and the driver library)
// begin with "# ".

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

class CallLog : public QObject
{
    Q_OBJECT

public:
    // The lines kept for the window; older ones are dropped and counted.
    static constexpr std::size_t KeptLines = 100000;

    static CallLog &instance();

    // The header lines, shown at the top of the window and written to a file
    // when it is opened. They are made when first needed, so that a start
    // with the log closed does not pay for them.
    void setHeader(std::function<QStringList()> makeLines);
    void setHeader(const QStringList &lines);
    const QStringList &header();

    // The text kept for a file that cannot take it yet (a pipe whose reader
    // has not read for a while); past it, the file stops.
    static constexpr std::size_t PendingBound = 1024 * 1024;

    // Appends every line from now on to the file, after the header; the path
    // is the bytes given (UTF-8 on Windows). False, with the reason, when it
    // cannot be opened or the header cannot be written. A FIFO that no
    // program reads is refused rather than waited for.
    bool appendToFile(const std::string &path, QString *reason);
    void stopAppendingToFile();

    // Starts draining text that the file could not take before the
    // application object existed (the header, on a pipe that is full).
    void startDrainingFile();
    // At the program's end: gives the file up to wait to take the text still
    // pending, then stops it as incomplete if it has not.
    void finishFile(std::chrono::milliseconds wait);

    // Whether a file was stopped by a write that failed (full, at its size
    // limit, its reader gone): the file lacks lines the window has.
    bool fileIncomplete() const { return m_fileIncomplete; }
    // The window's note of the stop ("the call log file F stopped at line N: R").
    const QString &fileStopNote() const { return m_fileStopNote; }
    // The failure box's text for the stop, once; empty when there is none to
    // show (none, already taken, or a reader that left, said in the window only).
    QString takeFileFailure();

    // A call's line in two parts: its time and signature before the call,
    // written to the file at once so that a call that ends the program
    // leaves its line; then what it answered and how long it took.
    void beginCall(const std::string &signature);
    void endCall(const std::string &answer, std::chrono::microseconds duration);

    // A line of its own: a field that stopped a handler, a note.
    void addLine(const QString &text);

    const std::deque<QString> &lines() const { return m_lines; }
    std::uint64_t droppedLines() const { return m_dropped; }
    void clear();

signals:
    void lineAdded(const QString &line);
    void cleared();
    // The file stopped; takeFileFailure() has its box's text, if any.
    void fileStopped();

private:
    CallLog();
    ~CallLog() override;
    QString timeStamp() const;
    void keep(const QString &line);
    bool writeFileStart(bool endsEarlierLine, QString *reason);
    void writeToFile(const QString &text);
    void writeBytes(const char *data, std::size_t size);
    std::size_t writeNow(const char *data, std::size_t size, int *error);
    void queue(const char *data, std::size_t size);
    void watchForRoom();
    void drainPending();
    void stopFile(int error, const QString &reason);
    void closeFile();

    std::chrono::steady_clock::time_point m_start;
    std::function<QStringList()> m_makeHeader;
    std::optional<QStringList> m_header;
    std::deque<QString> m_lines;
    std::uint64_t m_dropped = 0;
    QString m_openCall;
    // Whether the fault log was told that the open call's line is the file's last text.
    bool m_lineOpenForFault = false;

    // The file: its own descriptor, what it could not take yet, and how
    // many whole lines of this run it has.
    int m_fd = -1;
    std::string m_path;
    std::string m_pending;
    // Owned by the application, made when text first waits.
    QPointer<QSocketNotifier> m_drain;
    std::uint64_t m_fileLines = 0;
    bool m_fileIncomplete = false;
    QString m_fileFailure;
    QString m_fileStopNote;
};
