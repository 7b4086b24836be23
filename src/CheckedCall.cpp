/*
 * Turns the report of a finished driver call into log text and, when the call went wrong, into a
 * thrown Failure. logCallStart opens the log entry and logAnsweredCall closes it, so the two
 * belong around each call in that order.
 */
#include "CheckedCall.h"

#include <set>

#include "CallLog.h"
#include "Failure.h"

QString callFailureText(const char *functionName, const kvusb::CallReport &report)
{
    // A fault is tested first, so it is what gets reported even if the byte counts differ too.
    if (report.faulted())
        return QString::fromStdString(kvusb::faultText(report, kvusb::faultingModuleName(report)));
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
    CallLog &log = CallLog::instance();
    const QString failure = callFailureText(functionName, report);
    if (!failure.isEmpty()) {
        const std::string what = report.faulted() ? "faulted: " : "did not fit: ";
        // The entry is closed before the throw, so a failed call also has its duration in the log.
        log.endCall(what + failure.toStdString(), duration);
        throw Failure(failure);
    }
    std::string answer = "-> " + std::to_string(report.result);
    if (!output.empty())
        answer += " " + calltext::escaped(output);
    log.endCall(answer, duration);
    if (kvusb::MeasuresRemovedBytes) {
        // Lives as long as the process; insert reports true only for a name's first entry. A
        // failed call has thrown before this and does not count.
        static std::set<std::string> shown;
        if (shown.insert(functionName).second)
            log.addLine(QStringLiteral("note: %1 is %2")
                            .arg(QString::fromStdString(calltext::shortName(functionName)),
                                 QLatin1String(report.conventionShown())));
    }
}
