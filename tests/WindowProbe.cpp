// Preloaded into the built program by tst_startup. Once the program's window
// is shown, it prints what it sees on standard output and presses "OK", as a
// user would, so that the program ends by its own path.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

QWidget *shownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("Form1") && widget->windowHandle() &&
            widget->windowHandle()->isExposed())
            return widget;
    }
    return nullptr;
}

void reportAndPressOk(QWidget &window)
{
    const QRect frame = window.frameGeometry();
    std::printf("shown: caption \"%s\", application \"%s\", frame %d,%d %dx%d\n", qPrintable(window.windowTitle()),
                qPrintable(QCoreApplication::applicationName()), frame.x(), frame.y(), frame.width(),
                frame.height());
    std::fflush(stdout);
    window.findChild<QPushButton *>(QStringLiteral("CloseButton"))->click();
}

void watchForTheWindow()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (QWidget *window = shownMainWindow()) {
            timer->stop();
            reportAndPressOk(*window);
        }
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForTheWindow)
