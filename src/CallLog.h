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

#include <QFile>
#include <QObject>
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

    // Appends every line from now on to the file, after the header. False,
    // with the reason, when it cannot be opened.
    bool appendToFile(const QString &path, QString *reason);
    // The same for a file name as the command line gives it (bytes; UTF-8 on
    // Windows).
    bool appendToFile(const std::string &path, QString *reason);
    void stopAppendingToFile() { m_file.close(); }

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

private:
    CallLog();
    QString timeStamp() const;
    void keep(const QString &line);
    void writeToFile(const QString &text);

    std::chrono::steady_clock::time_point m_start;
    std::function<QStringList()> m_makeHeader;
    std::optional<QStringList> m_header;
    std::deque<QString> m_lines;
    std::uint64_t m_dropped = 0;
    QString m_openCall;
    QFile m_file;
};
