// The least a Qt Widgets program does to show a window of LedPanel's size,
// with the same start-up marks as LedPanel where it has the same phases.
#include <QApplication>
#include <QWidget>

#include "StartupMarks.h"

int main(int argc, char *argv[])
{
    markStartupPhase("main");
    QApplication application(argc, argv);
    markStartupPhase("application");
    QWidget window;
    window.resize(561, 460);
    markStartupPhase("form");
    window.show();
    return application.exec();
}
