#include "CheckedCall.h"

#include <set>

#include "CallLog.h"
#include "Failure.h"
#include "ProcessSignals.h"
#if !defined(_WIN32)
#include "FaultGuardText.h"
#endif

namespace {

#if !defined(_WIN32)
// A fault signal the guard caught (a report made from a Windows exception
// code, as a test makes one, is worded as Windows words it).
bool caughtSignal(const kvusb::CallReport &report) { return report.linuxFault.faulted(); }
#endif

std::string faultTextFor(const kvusb::CallReport &report, bool forTheLog)
{
#if !defined(_WIN32)
    if (caughtSignal(report))
        return kvusb::faultText(report.linuxFault, forTheLog ? kvusb::FaultTextFor::Log : kvusb::FaultTextFor::Box);
#else
    (void)forTheLog;
#endif
    return kvusb::faultText(report, kvusb::faultingModuleName(report));
}

// Whether the program cannot go on after the fault: it struck outside the
// driver library's own code, in the C library or the loader, say, which may
// hold a lock that nothing will release now.
bool faultEndsTheProgram(const kvusb::CallReport &report)
{
#if !defined(_WIN32)
    return caughtSignal(report) && report.linuxFault.outsideLibrary;
#else
    (void)report;
    return false;
#endif
}

#if !defined(_WIN32)
// The exit code of a program the fault ends: the one a shell gives a
// program the signal killed, as LedPanel's end was before the guard.
int exitCodeAfter(const kvusb::CallReport &report) { return 128 + report.linuxFault.signalNumber; }

// Ends the file log's open line with the fault's text before anything that
// takes a lock or the heap, which the fault may have left held or broken.
void endLogLineWithoutTheHeap(const kvusb::CallReport &report, std::chrono::microseconds duration)
{
    char line[4096] = "faulted: ";
    const std::size_t prefix = sizeof "faulted: " - 1;
    std::size_t length = prefix + kvusb::writeFaultText(report.linuxFault, kvusb::FaultTextFor::Log,
                                                        line + prefix, sizeof line - prefix - 32);
    char digits[24];
    int count = 0;
    auto microseconds = static_cast<unsigned long long>(duration.count() < 0 ? 0 : duration.count());
    do {
        digits[count++] = static_cast<char>('0' + microseconds % 10);
        microseconds /= 10;
    } while (microseconds != 0);
    line[length++] = ' ';
    line[length++] = ' ';
    line[length++] = '[';
    while (count > 0)
        line[length++] = digits[--count];
    for (const char c : " \u00b5s]")
        line[length++] = c; // with the terminating 0
    kvusb::endFaultLogLine(line);
}
#endif

[[noreturn]] void failWithFault(const kvusb::CallReport &report, std::chrono::microseconds duration)
{
    CallLog &log = CallLog::instance();
    if (faultEndsTheProgram(report)) {
#if !defined(_WIN32)
        endLogLineWithoutTheHeap(report, duration);
        log.endCall("faulted: " + faultTextFor(report, true), duration);
        throw EndingFailure(QString::fromStdString(faultTextFor(report, false)), exitCodeAfter(report));
#endif
    }
    log.endCall("faulted: " + faultTextFor(report, true), duration);
    throw Failure(QString::fromStdString(faultTextFor(report, false)));
}

} // namespace

void endLogLineIfTheFaultEndsTheProgram(const kvusb::CallReport &report, std::chrono::microseconds duration)
{
#if !defined(_WIN32)
    if (report.faulted() && faultEndsTheProgram(report))
        endLogLineWithoutTheHeap(report, duration);
#else
    (void)report;
    (void)duration;
#endif
}

QString callFailureText(const char *functionName, const kvusb::CallReport &report)
{
    if (report.faulted())
        return QString::fromStdString(faultTextFor(report, false));
    if (!report.fits())
        return QStringLiteral("%1 removed %2 bytes of arguments; LedPanel passes %3. "
                              "This Korvane_LEDDriver_SDK.dll does not fit LedPanel.")
            .arg(QLatin1String(functionName))
            .arg(report.removedBytes)
            .arg(report.passedBytes);
    return {};
}

void logCallStart(const calltext::Call &call) { CallLog::instance().beginCall(calltext::escaped(call.signature())); }

void logAnsweredCall(const char *functionName, const kvusb::CallReport &report, const std::string &output,
                     std::chrono::microseconds duration)
{
    if (report.faulted())
        failWithFault(report, duration);
    CallLog &log = CallLog::instance();
    const QString failure = callFailureText(functionName, report);
    if (!failure.isEmpty()) {
        log.endCall("did not fit: " + failure.toStdString(), duration);
        throw Failure(failure);
    }
    std::string answer = "-> " + std::to_string(report.result);
    if (!output.empty())
        answer += " " + calltext::escaped(output);
    log.endCall(answer, duration);
    if (kvusb::MeasuresRemovedBytes) {
        static std::set<std::string> shown;
        if (shown.insert(functionName).second)
            log.addLine(QStringLiteral("note: %1 is %2")
                            .arg(QString::fromStdString(calltext::shortName(functionName)),
                                 QLatin1String(report.conventionShown())));
    }
}
