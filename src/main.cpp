#include <QApplication>
#include <QDateTime>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CallInputFilter.h"
#include "CallLog.h"
#include "CallLogHeader.h"
#include "CallLogWindow.h"
#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "DriverBinding.h"
#include "Example.h"
#include "FailureDisplay.h"
#include "FieldText.h"
#include "FontconfigWarmUp.h"
#include "ProcessSignals.h"
#include "StartupMarks.h"
#include "WindowsStartState.h"

namespace {

// The arguments as the header shows them: on Linux the bytes as given, which
// the header escapes where they are not readable UTF-8; on Windows the
// system's code page's text as UTF-8.
QByteArrayList commandLineOf(int argc, char *argv[])
{
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i) {
#if defined(_WIN32)
        arguments << QString::fromLocal8Bit(argv[i]).toUtf8();
#else
        arguments << QByteArray(argv[i]);
#endif
    }
    return arguments;
}

// Whether QApplication can start: a platform or a display was named, or a
// display is there. Without one Qt would abort the program.
bool displayCanBeOpened(const CommandLine &line)
{
    if (!line.platform.empty() || !line.display.empty())
        return true;
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// The driver library, or one of its functions or a library it needs itself,
// cannot be had: the loader's text on standard error word for word, for
// scripts, then (on Linux) where the library was looked for and what to do;
// the same in the stop box for whoever started the program from a menu.
// The exit code is the shell's for a program the loader refused.
int refuseWithoutDriverLibrary(CommandLine &line, const std::string &failure)
{
    constexpr int LoaderRefused = 127;
    std::fprintf(stderr, "%s\n", failure.c_str());
    if (!displayCanBeOpened(line))
        return LoaderRefused;
    QApplication application(line.qtArgumentCount, line.qtArguments.data());
    QCoreApplication::setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
    // A text of several lines ends with the command to type, which must not
    // take the message's full stop: a line break after it keeps it off.
    QString text = QString::fromStdString(failure);
    if (text.contains(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    showFailure(QStringLiteral("LedPanel cannot use its driver library: %1").arg(text));
    return LoaderRefused;
}

} // namespace

int main(int argc, char *argv[])
{
    markStartupPhase("main");
    kvusb::installProcessSignals();
    CommandLine line = parseProcessCommandLine(argc, argv);
    if (line.action != CommandLine::Action::Run)
        return answerWithoutWindow(line);
    std::string bindingFailure;
    std::vector<std::string> passedOver;
#if defined(_WIN32)
    if (!kvusb::bindDriverLibrary(bindingFailure))
#else
    if (!kvusb::bindDriverLibrary(bindingFailure, passedOver))
#endif
        return refuseWithoutDriverLibrary(line, bindingFailure);
    for (const std::string &note : passedOver)
        std::fprintf(stderr, "LedPanel: %s\n", note.c_str());
    // The header is made when the log first shows or is written, from what
    // is noted now: reading the time zone and the system's name costs a
    // start with the log closed a millisecond or two.
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    CallLog::instance().setHeader([arguments = commandLineOf(argc, argv), started, passedOver] {
        return callLogHeader(arguments, QDateTime::fromMSecsSinceEpoch(started), passedOver);
    });
    if (!line.callLogFile.empty()) {
        QString reason;
        if (!CallLog::instance().appendToFile(line.callLogFile, &reason)) {
            tellUser("LedPanel: cannot write the call log to " + line.callLogFile + ": " + reason.toStdString() + "\n", true);
            return 2;
        }
    }

    FontconfigWarmUp fontconfig;
    QApplication application(line.qtArgumentCount, line.qtArguments.data());
    fontconfig.finish();
    installCallInputFilter();
    CallLog::instance().startDrainingFile();
    markStartupPhase("application");

    // Before the first window exists, which is when the desktop integration
    // reads the application's name.
    QCoreApplication::setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
    useDesktopIdentity();
    markStartupPhase("identity");

    markStartupPhaseAtNextFontChange("form");
    TForm1 Form1;
    markStartupPhase("formfont");
    installCallLogShortcut(Form1);
    const StartState state = startStateFor(startupShowCommand());
    showInStartState(Form1, state);
    if (line.showCallLog && state != StartState::Minimized)
        showCallLogWindow(Form1, false);
    const int status = application.exec();
    // A reader that is slow gets a moment for the last lines.
    CallLog::instance().finishFile(std::chrono::seconds(2));
    // A call log file that stopped (full, at its size limit, its reader
    // gone) lacks lines: a script that reads it must know.
    constexpr int CallLogFileIncomplete = 3;
    if (status != 0 || !CallLog::instance().fileIncomplete())
        return status;
    std::fprintf(stderr, "LedPanel: %s\n", CallLog::instance().fileStopNote().toLocal8Bit().constData());
    return CallLogFileIncomplete;
}
