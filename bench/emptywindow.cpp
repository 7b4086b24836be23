// The least a Qt Widgets program does to show a window of LedPanel's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(561, 460);
    window.show();
    return application.exec();
}
