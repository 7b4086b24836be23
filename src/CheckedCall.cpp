#include "CheckedCall.h"

#include "Failure.h"

QString callFailureText(const char *functionName, const kvusb::CallReport &report)
{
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

void throwIfCallFailed(const char *functionName, const kvusb::CallReport &report)
{
    const QString text = callFailureText(functionName, report);
    if (!text.isEmpty())
        throw Failure(text);
}
