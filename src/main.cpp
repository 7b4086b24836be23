#include <QApplication>

#include "Example.h"
#include "Platform.h"

int main(int argc, char *argv[])
{
    // Set before the application object exists, so the desktop integration
    // sees the title as the application's name from the start.
    QCoreApplication::setApplicationName(applicationTitle(QString::fromLocal8Bit(argv[0])));
    QApplication application(argc, argv);

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
