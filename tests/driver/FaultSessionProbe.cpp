// Preloaded into the built program by tst_driverfaults. Once the window
// shows, it presses the buttons LEDPANEL_FAULT_PROBE_PRESSES names, comma
// separated, as a user would, and then OK. A message box a press opens is
// printed ("box: TEXT") and closed; after each press the fields are printed
// ("field NAME: "TEXT""). Two steps fault in the program's own code rather
// than in the driver library:
//   !fault          a read of address 0 on the window's thread, between calls;
//   !thread-fault   a read of address 0 on a thread of its own, 300 ms later,
//                   while the next press's call still runs.
// Every line is flushed at once, since a fault may end the program next.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QWidget *shownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("Form1") && widget->windowHandle()
            && widget->windowHandle()->isExposed())
            return widget;
    return nullptr;
}

// In assembly, so that the read happens as written and the sanitizer build's
// checks do not report it before it faults.
void readAddressZero()
{
    int value;
    __asm__ __volatile__("movl (%1), %0" : "=r"(value) : "r"(static_cast<const int *>(nullptr)) : "memory");
    std::printf("%d\n", value);
}

// Prints and closes each box a press opens, from the box's own event loop.
void closeBoxesAsTheyOpen()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        say(QStringLiteral("box: ") + box->text());
        box->close();
    });
    timer->start(20);
}

void printFields(QWidget &window)
{
    for (const char *name : {"InitDeviceEdit", "SerialNoEdit", "ChannelNoEdit", "ModuleTypeEdit"})
        if (auto *field = window.findChild<QLineEdit *>(QLatin1String(name)))
            say(QStringLiteral("field %1: \"%2\"").arg(QLatin1String(name), field->text()));
}

void press(QWidget &window, const QString &step)
{
    if (step == QLatin1String("!fault")) {
        say(QStringLiteral("fault: own"));
        readAddressZero();
        return;
    }
    if (step == QLatin1String("!thread-fault")) {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            readAddressZero();
        }).detach();
        return;
    }
    auto *button = window.findChild<QPushButton *>(step);
    if (button == nullptr) {
        say(QStringLiteral("probe: no button ") + step);
        std::_Exit(3);
    }
    say(QStringLiteral("press: ") + step);
    button->click();
    printFields(window);
}

void runSession()
{
    QWidget *window = shownMainWindow();
    if (window == nullptr) {
        QTimer::singleShot(20, qApp, &runSession);
        return;
    }
    closeBoxesAsTheyOpen();
    const QString presses = qEnvironmentVariable("LEDPANEL_FAULT_PROBE_PRESSES");
    for (const QString &step : presses.split(QLatin1Char(','), Qt::SkipEmptyParts))
        press(*window, step);
    say(QStringLiteral("session done"));
    window->findChild<QPushButton *>(QStringLiteral("CloseButton"))->click();
}

void watchForTheWindow() { QTimer::singleShot(20, qApp, &runSession); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForTheWindow)
