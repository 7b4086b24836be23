// Another program's window beside the program under test on a real X server:
// shown and activated as it starts, it takes the activation from the
// program under test, as a user does who turns to another program meanwhile.
// It runs until it is ended.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Another program"));
    window.resize(240, 120);
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
