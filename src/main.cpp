#include <QApplication>

#include <cstdio>

#include "CallLog.h"
#include "CallLogHeader.h"
#include "CallLogWindow.h"
#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "Example.h"
#include "FieldText.h"
#include "StartupTuning.h"
#include "WindowsStartState.h"

namespace {

// Help and version go to standard output, a usage error to standard error.
int answerWithoutWindow(const CommandLine &line)
{
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::ShowVersion:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    default:
        std::fprintf(stderr, "LedPanel: %s\n%s", line.error.c_str(), usageText().c_str());
        return 2;
    }
}

QStringList commandLineOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    markStartupPhase("main");
    CommandLine line = parseCommandLine(argc, argv);
    if (line.action != CommandLine::Action::Run)
        return answerWithoutWindow(line);
    CallLog::instance().setHeader(callLogHeader(commandLineOf(argc, argv)));
    if (!line.callLogFile.empty()) {
        QString reason;
        if (!CallLog::instance().appendToFile(QString::fromLocal8Bit(line.callLogFile.c_str()), &reason)) {
            std::fprintf(stderr, "LedPanel: cannot write the call log to %s: %s\n", line.callLogFile.c_str(),
                         qPrintable(reason));
            return 2;
        }
    }

    FontconfigWarmUp fontconfig;
    int qtArgc = static_cast<int>(line.qtArguments.size());
    line.qtArguments.push_back(nullptr);
    QApplication application(qtArgc, line.qtArguments.data());
    fontconfig.finish();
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
    return application.exec();
}
