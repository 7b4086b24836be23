#include <QApplication>

#include "DesktopIdentity.h"
#include "Example.h"
#include "FieldText.h"
#include "StartupTuning.h"
#include "WindowsStartState.h"

int main(int argc, char *argv[])
{
    markStartupPhase("main");
    FontconfigWarmUp fontconfig;
    QApplication application(argc, argv);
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
    showInStartState(Form1, startStateFor(startupShowCommand()));
    return application.exec();
}
