#include "CallLog.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CallText.h"
#include "ProcessSignals.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char HeaderMark[] = "# ";
// Ends the line an earlier run left open when it ended during a call.
constexpr char OpenLineMark[] = " \xe2\x80\xa6 (no answer: the program ended)\n";
// Not an errno: the system took none of a write and gave no reason.
constexpr int NothingWritten = -1;

QString errorText(int error)
{
    if (error == NothingWritten)
        return QStringLiteral("the system took none of a line");
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path as the user gave it where it is readable text, else escaped.
QString shownPath(const std::string &path)
{
    const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    const bool plain = text.toUtf8() == QByteArray::fromStdString(path) &&
                       std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return plain ? text : QString::fromStdString(calltext::escaped(path));
}

#if defined(_WIN32)

std::wstring widePath(const std::string &path) { return QString::fromUtf8(path.c_str()).toStdWString(); }

int openForAppend(const std::string &path, int *error)
{
    const int fd = _wopen(widePath(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    *error = fd < 0 ? errno : 0;
    return fd;
}

QString openFailure(const std::string &, int error) { return errorText(error); }

// Whether the file's last byte ends a line (or the file is empty).
bool endsWithWholeLine(const std::string &path, int)
{
    const int fd = _wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return true;
    char last = '\n';
    if (_lseeki64(fd, -1, SEEK_END) >= 0 && _read(fd, &last, 1) != 1)
        last = '\n';
    _close(fd);
    return last == '\n';
}

long long writeSome(int fd, const char *data, std::size_t size)
{
    constexpr std::size_t Largest = 1u << 30;
    return _write(fd, data, static_cast<unsigned>(std::min(size, Largest)));
}

bool wouldBlock(int) { return false; }

void closeDescriptor(int fd) { _close(fd); }

#else

// O_NONBLOCK makes a FIFO that no program reads fail with ENXIO instead of
// waiting for a reader, and lets a pipe or terminal that is not read keep
// its text here rather than stop the window. The flag is set on a file
// description of this process's own: Linux opens even /dev/stdout and
// /dev/fd/N anew through /proc, so a description shared with the shell is
// never touched. A regular file gets blocking writes back, which is what
// its writes are anyway, on a local disk at least.
int openForAppend(const std::string &path, int *error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    *error = fd < 0 ? errno : 0;
    struct stat status = {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

QString openFailure(const std::string &path, int error)
{
    struct stat status = {};
    if (error == ENXIO && stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        return QStringLiteral("no program reads that FIFO (%1)").arg(errorText(error));
    return errorText(error);
}

// Whether the regular file behind fd ends with a whole line (or is empty or
// no file at all), read through a descriptor of its own since fd is write-only.
bool endsWithWholeLine(const std::string &path, int fd)
{
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        return true;
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (reader < 0)
        return true;
    struct stat readStatus = {};
    char last = '\n';
    if (fstat(reader, &readStatus) == 0 && readStatus.st_ino == status.st_ino && readStatus.st_dev == status.st_dev &&
        pread(reader, &last, 1, readStatus.st_size - 1) != 1)
        last = '\n';
    ::close(reader);
    return last == '\n';
}

long long writeSome(int fd, const char *data, std::size_t size) { return ::write(fd, data, size); }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

void closeDescriptor(int fd) { ::close(fd); }

#endif

} // namespace

CallLog &CallLog::instance()
{
    // Created on first use, which also sets the zero point of the time stamps.
    static CallLog log;
    return log;
}

CallLog::CallLog() : m_start(std::chrono::steady_clock::now()) {}

CallLog::~CallLog() { closeFile(); }

void CallLog::setHeader(std::function<QStringList()> makeLines)
{
    m_makeHeader = std::move(makeLines);
    // Drops lines already made, so the next header() calls the new maker.
    m_header.reset();
}

void CallLog::setHeader(const QStringList &lines)
{
    setHeader([lines] { return lines; });
}

const QStringList &CallLog::header()
{
    if (!m_header) {
        QStringList lines;
        if (m_makeHeader)
            for (const QString &line : m_makeHeader())
                lines << QLatin1String(HeaderMark) + line;
        m_header = lines;
    }
    return *m_header;
}

bool CallLog::appendToFile(const std::string &path, QString *reason)
{
    closeFile();
    m_fileIncomplete = false;
    m_fileFailure.clear();
    m_fileStopNote.clear();
    int error = 0;
    m_fd = openForAppend(path, &error);
    if (m_fd < 0) {
        *reason = openFailure(path, error);
        return false;
    }
    m_path = path;
    if (!writeFileStart(!endsWithWholeLine(path, m_fd), reason)) {
        closeFile();
        return false;
    }
    kvusb::setFaultLogDescriptor(m_fd);
    return true;
}

// The header, after the mark that ends an earlier run's open line; a failure
// here refuses the file, as one that cannot be opened is.
bool CallLog::writeFileStart(bool endsEarlierLine, QString *reason)
{
    std::string start = endsEarlierLine ? OpenLineMark : "";
    start += (header().join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString();
    m_fileLines = 0;
    int error = 0;
    const std::size_t written = writeNow(start.data(), start.size(), &error);
    // The lines of this run, which its header begins; the mark's ends an earlier run's.
    if (endsEarlierLine && m_fileLines > 0)
        --m_fileLines;
    if (error != 0) {
        *reason = errorText(error);
        return false;
    }
    if (written < start.size())
        queue(start.data() + written, start.size() - written);
    return true;
}

void CallLog::stopAppendingToFile() { closeFile(); }

QString CallLog::takeFileFailure()
{
    QString failure;
    std::swap(failure, m_fileFailure);
    return failure;
}

QString CallLog::timeStamp() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    return QStringLiteral("+%1 ms  ").arg(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void CallLog::beginCall(const std::string &signature)
{
    m_openCall = timeStamp() + QString::fromStdString(signature);
    writeToFile(m_openCall);
    // A fault that ends the program ends this line in the file, if the line
    // is the file's last text.
    m_lineOpenForFault = m_fd >= 0 && m_pending.empty();
    kvusb::setFaultLogLineOpen(m_lineOpenForFault);
}

void CallLog::endCall(const std::string &answer, std::chrono::microseconds duration)
{
    // A fault that ends the program may have ended the file's line already.
    const bool endedByFault = m_lineOpenForFault && !kvusb::faultLogLineOpen();
    m_lineOpenForFault = false;
    kvusb::setFaultLogLineOpen(false);
    const QString rest = QLatin1Char(' ') + QString::fromStdString(answer) +
                         QStringLiteral("  [%1 \u00b5s]").arg(duration.count());
    if (!endedByFault)
        writeToFile(rest + QLatin1Char('\n'));
    keep(m_openCall + rest);
    m_openCall.clear();
}

void CallLog::addLine(const QString &text)
{
    const QString line = timeStamp() + text;
    writeToFile(line + QLatin1Char('\n'));
    keep(line);
}

void CallLog::clear()
{
    m_lines.clear();
    m_dropped = 0;
    emit cleared();
}

void CallLog::keep(const QString &line)
{
    // At the limit one line goes for each that comes, so the size never passes KeptLines.
    if (m_lines.size() == KeptLines) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(line);
    emit lineAdded(line);
}

void CallLog::writeToFile(const QString &text)
{
    if (m_fd < 0)
        return;
    const QByteArray bytes = text.toUtf8();
    writeBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// In one write where the file takes it; after text that waits, behind it.
void CallLog::writeBytes(const char *data, std::size_t size)
{
    if (!m_pending.empty()) {
        queue(data, size);
        return;
    }
    int error = 0;
    const std::size_t written = writeNow(data, size, &error);
    if (error != 0)
        stopFile(error, errorText(error));
    else if (written < size)
        queue(data + written, size - written);
}

// Writes until all is written, the file would block (error 0, fewer bytes
// written) or a write fails (its errno). A short write to a file is retried,
// so that the failure that cut it gives its reason.
std::size_t CallLog::writeNow(const char *data, std::size_t size, int *error)
{
    *error = 0;
    std::size_t written = 0;
    while (written < size) {
        const long long result = writeSome(m_fd, data + written, size - written);
        if (result > 0) {
            m_fileLines += static_cast<std::uint64_t>(std::count(data + written, data + written + result, '\n'));
            written += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else if (result < 0 && wouldBlock(errno)) {
            break;
        } else {
            *error = result < 0 ? errno : NothingWritten;
            break;
        }
    }
    return written;
}

void CallLog::queue(const char *data, std::size_t size)
{
    if (m_pending.size() + size > PendingBound) {
        stopFile(0, QStringLiteral("its reader took nothing while %1 KiB waited").arg(PendingBound / 1024));
        return;
    }
    m_pending.append(data, size);
    watchForRoom();
}

// Drains the pending text when the file can take more. Before the
// application object exists (the header, written before it) there is no
// event loop to watch in: startDrainingFile() then starts it.
void CallLog::watchForRoom()
{
#if !defined(_WIN32)
    if (!m_drain && QCoreApplication::instance() != nullptr) {
        m_drain = new QSocketNotifier(m_fd, QSocketNotifier::Write, QCoreApplication::instance());
        connect(m_drain, &QSocketNotifier::activated, this, &CallLog::drainPending);
    }
    if (m_drain)
        m_drain->setEnabled(true);
#endif
}

void CallLog::startDrainingFile()
{
    if (m_fd >= 0 && !m_pending.empty())
        watchForRoom();
}

void CallLog::finishFile(std::chrono::milliseconds wait)
{
#if !defined(_WIN32)
    const auto end = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0 && !m_pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd room = {m_fd, POLLOUT, 0};
        if (left.count() <= 0 || poll(&room, 1, static_cast<int>(left.count())) <= 0)
            break;
        drainPending();
    }
    if (m_fd >= 0 && !m_pending.empty())
        stopFile(0, QStringLiteral("its reader had not taken the last %1 bytes when LedPanel ended").arg(m_pending.size()));
#else
    Q_UNUSED(wait)
#endif
}

void CallLog::drainPending()
{
    if (m_fd < 0 || m_pending.empty()) {
        if (m_drain)
            m_drain->setEnabled(false);
        return;
    }
    int error = 0;
    const std::size_t written = writeNow(m_pending.data(), m_pending.size(), &error);
    if (error != 0) {
        stopFile(error, errorText(error));
        return;
    }
    m_pending.erase(0, written);
    if (m_pending.empty() && m_drain)
        m_drain->setEnabled(false);
}

// Nothing more goes to the file, which keeps what it has; the window says
// so, and so does a failure box after the handler, but not for a reader
// that left, which is an end the user chose.
void CallLog::stopFile(int error, const QString &reason)
{
    const QString path = shownPath(m_path);
    const std::uint64_t line = m_fileLines + 1;
    closeFile();
    m_fileIncomplete = true;
    const QString text = QStringLiteral("the call log file %1 stopped at line %2: %3").arg(path).arg(line).arg(reason);
#if !defined(_WIN32)
    const bool readerLeft = error == EPIPE;
#else
    const bool readerLeft = false;
    Q_UNUSED(error)
#endif
    m_fileStopNote = text;
    if (!readerLeft)
        m_fileFailure = QStringLiteral("The call log file %1 stopped at line %2: %3. The log window keeps every entry; "
                                       "its Save... writes them to another file.")
                            .arg(path)
                            .arg(line)
                            .arg(reason);
    addLine(text);
    emit fileStopped();
}

void CallLog::closeFile()
{
    kvusb::setFaultLogDescriptor(-1);
    kvusb::setFaultLogLineOpen(false);
    // Not deleted at once: this may run inside the notifier's own signal.
    if (m_drain) {
        m_drain->setEnabled(false);
        m_drain->deleteLater();
        m_drain = nullptr;
    }
    m_pending.clear();
    if (m_fd >= 0)
        closeDescriptor(m_fd);
    m_fd = -1;
}
