#include "CallLog.h"

#include "ProcessSignals.h"

namespace {

constexpr char HeaderMark[] = "# ";

} // namespace

CallLog &CallLog::instance()
{
    static CallLog log;
    return log;
}

CallLog::CallLog() : m_start(std::chrono::steady_clock::now()) {}

void CallLog::setHeader(std::function<QStringList()> makeLines)
{
    m_makeHeader = std::move(makeLines);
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

bool CallLog::appendToFile(const QString &path, QString *reason)
{
    m_file.setFileName(path);
    // Unbuffered: each write reaches the system at once, so a call that
    // ends the program leaves what was written before it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *reason = m_file.errorString();
        return false;
    }
    writeToFile(header().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    kvusb::setFaultLogDescriptor(m_file.handle());
    return true;
}

bool CallLog::appendToFile(const std::string &path, QString *reason)
{
#if defined(_WIN32)
    return appendToFile(QString::fromStdString(path), reason);
#else
    return appendToFile(QFile::decodeName(path.c_str()), reason);
#endif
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
    kvusb::setFaultLogLineOpen(true);
}

void CallLog::endCall(const std::string &answer, std::chrono::microseconds duration)
{
    const QString rest = QLatin1Char(' ') + QString::fromStdString(answer) +
                         QStringLiteral("  [%1 \u00b5s]").arg(duration.count());
    // A fault that ends the program has ended the file's line already.
    if (kvusb::faultLogLineOpen())
        writeToFile(rest + QLatin1Char('\n'));
    kvusb::setFaultLogLineOpen(false);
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
    if (m_lines.size() == KeptLines) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(line);
    emit lineAdded(line);
}

void CallLog::writeToFile(const QString &text)
{
    if (m_file.isOpen())
        m_file.write(text.toUtf8());
}
