// Preloaded into the built program by tst_startup. Once the program's window
// is shown, it prints what it sees on standard output and presses "OK", as a
// user would, so that the program ends by its own path. With
// LEDPANEL_PROBE_SESSION=1 it first presses every other button, and once more
// "Set Mode" with a bad channel, closing the failure box that opens. With
// LEDPANEL_PROBE_SESSION=short it first presses Open, Serial, Channels,
// Set Mode and Normal Set, the session that shows a driver library answers,
// and prints the fields those fill.

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Ends the program with a message when the window lacks a control the probe
// drives, so that the test fails on what was renamed instead of crashing.
template <typename Control>
Control &control(QWidget &window, const char *name)
{
    if (auto *found = window.findChild<Control *>(QLatin1String(name)))
        return *found;
    std::fprintf(stderr, "probe: the window has no control named %s\n", name);
    std::fflush(stdout);
    std::_Exit(3);
}

void press(QWidget &window, const char *button)
{
    control<QPushButton>(window, button).click();
    std::printf("pressed: %s\n", button);
}

// Presses OK in the modal box that the next click opens, from a queued call.
void closeNextModalBox()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            std::printf("closed box: %s\n", qPrintable(box->windowTitle()));
            timer->deleteLater();
            box->close();
        }
    });
    timer->start(20);
}

void pressEveryButton(QWidget &window)
{
    for (const char *button :
         {"InitButton", "OpenDeviceButton", "GetSerialNoButton", "GetChannelButton", "GetModuleTypeButton",
          "SetModeButton", "NormalSetButton", "StrobeSetButton", "TriggerSetButton", "ResetButton", "StoreButton",
          "RestoreButton", "GetVoltageButton"})
        press(window, button);
    control<QLineEdit>(window, "CurrentChannelEdit").setText(QStringLiteral("bad"));
    closeNextModalBox();
    press(window, "SetModeButton");
}

void pressShortSession(QWidget &window)
{
    for (const char *button :
         {"OpenDeviceButton", "GetSerialNoButton", "GetChannelButton", "SetModeButton", "NormalSetButton"})
        press(window, button);
    for (const char *field : {"SerialNoEdit", "ChannelNoEdit"})
        std::printf("field %s: \"%s\"\n", field, qPrintable(control<QLineEdit>(window, field).text()));
}

QString iconSizes(const QIcon &icon)
{
    QString sizes;
    for (const QSize &size : icon.availableSizes())
        sizes += QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
    return sizes;
}

void reportAndPressOk(QWidget &window)
{
    const QByteArray session = qgetenv("LEDPANEL_PROBE_SESSION");
    if (session == "1")
        pressEveryButton(window);
    else if (session == "short")
        pressShortSession(window);
    const QRect frame = window.frameGeometry();
    std::printf("shown: caption \"%s\", application \"%s\", frame %d,%d %dx%d\n", qPrintable(window.windowTitle()),
                qPrintable(QCoreApplication::applicationName()), frame.x(), frame.y(), frame.width(),
                frame.height());
    std::printf("identity: icon%s, desktop entry \"%s\"\n", qPrintable(iconSizes(window.windowIcon())),
                qPrintable(QGuiApplication::desktopFileName()));
    std::fflush(stdout);
    control<QPushButton>(window, "CloseButton").click();
}

// The image format plugins loaded so far, by file name.
QString loadedImagePlugins()
{
    QString plugins;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *names) {
            if (const char *plugin = std::strstr(info->dlpi_name, "/imageformats/"))
                *static_cast<QString *>(names) += QLatin1Char(' ') + QString::fromLocal8Bit(plugin + 14);
            return 0;
        },
        &plugins);
    return plugins.isEmpty() ? QStringLiteral(" none") : plugins;
}

// Reports what was loaded when the window is about to show for the first
// time, before anything of it is painted.
class FirstShowWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("Form1")) {
            std::printf("before the first show: image plugins%s\n", qPrintable(loadedImagePlugins()));
            qApp->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
};

// A box that opens instead of the window (the driver library cannot be
// used): its caption and text are printed, and Enter closes it, as a user
// would.
bool closedBoxInsteadOfTheWindow()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return false;
    std::printf("box instead of the window: \"%s\": %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
    std::fflush(stdout);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(box, new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier));
    return true;
}

void watchForTheWindow()
{
    qApp->installEventFilter(new FirstShowWatch(qApp));
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (QWidget *window = shownMainWindow()) {
            timer->stop();
            reportAndPressOk(*window);
        } else if (closedBoxInsteadOfTheWindow()) {
            timer->stop();
        }
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForTheWindow)
