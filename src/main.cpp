#include <QApplication>

#include "Example.h"
#include "FieldText.h"
#include "StartupTuning.h"
#include "WindowsStartState.h"

namespace {

TForm1 buildForm()
{
    [[maybe_unused]] const FormFontWhileBuilding fontWhileBuilding;
    return TForm1();
}

} // namespace

int main(int argc, char *argv[])
{
    FontconfigWarmUp fontconfig;
    QApplication application(argc, argv);
    fontconfig.finish();

    // Before the first window exists, which is when the desktop integration
    // reads the application's name.
    QCoreApplication::setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));

    TForm1 Form1 = buildForm();
    showInStartState(Form1, startStateFor(startupShowCommand()));
    return application.exec();
}
