// Clicks and keys made while a slow driver call holds the window are dropped
// and counted in the call log, not delivered once the call returns. The
// input is real: made on the display server while the recording fake's call
// runs (xdotool on X11, SendInput on Windows), so that it waits in the queue
// as a user's would. Runs on the private desktop, on X11
// (tst_inputdrop_on_x11) and under wine, where no case may be skipped.

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "CallInputFilter.h"
#include "CallLog.h"
#include "CheckedCall.h"
#include "DriverBinding.h"
#include "FailureDisplay.h"
#include "TestSupport.h"

class TestInputDrop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { verifyNoWindowLeftOpen(); }

    void inputDuringASlowCallIsDropped_data();
    void inputDuringASlowCallIsDropped();
    void failureBoxAfterASlowCallGetsNoQueuedInput();
};

namespace {

const QString StorePara = QStringLiteral("KVUSB_LEDDriverStorePara");

// How long the slow call goes on after its input was made, so that the
// server has stamped and queued all of it before the call ends.
constexpr int SleepAfterInputMs = 300;
// Between two presses, so that each is one and a double click is one.
constexpr int PressGapMs = 60;

// What a user does: keys, in xdotool's names ("space", "Return", "ctrl+l"
// for a chord), then clicks on the centre of a widget.
struct UserInput
{
    QStringList keys;
    QPoint clickAt;
    int clicks = 0;
};

#ifdef Q_OS_WIN
WORD virtualKey(const QString &name)
{
    if (name == QLatin1String("space"))
        return VK_SPACE;
    if (name == QLatin1String("Return"))
        return VK_RETURN;
    if (name == QLatin1String("ctrl"))
        return VK_CONTROL;
    return WORD(name.toUpper().at(0).unicode());
}

void send(INPUT input) { SendInput(1, &input, sizeof input); }

void sendKey(WORD key, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    send(input);
}

void sendButton(DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    send(input);
}

bool make(const UserInput &input)
{
    for (const QString &chord : input.keys) {
        const QStringList keys = chord.split(QLatin1Char('+'));
        for (const QString &key : keys)
            sendKey(virtualKey(key), 0);
        for (auto key = keys.crbegin(); key != keys.crend(); ++key)
            sendKey(virtualKey(*key), KEYEVENTF_KEYUP);
        Sleep(PressGapMs);
    }
    if (input.clicks > 0 && !SetCursorPos(input.clickAt.x(), input.clickAt.y()))
        return false;
    for (int i = 0; i < input.clicks; ++i) {
        sendButton(MOUSEEVENTF_LEFTDOWN);
        sendButton(MOUSEEVENTF_LEFTUP);
        Sleep(PressGapMs);
    }
    return true;
}
#else
bool make(const UserInput &input)
{
    QStringList arguments;
    if (!input.keys.isEmpty())
        arguments << QStringLiteral("key") << QStringLiteral("--delay") << QString::number(PressGapMs) << input.keys;
    if (input.clicks > 0)
        arguments << QStringLiteral("mousemove") << QString::number(input.clickAt.x())
                  << QString::number(input.clickAt.y()) << QStringLiteral("click") << QStringLiteral("--repeat")
                  << QString::number(input.clicks) << QStringLiteral("--delay") << QString::number(PressGapMs)
                  << QStringLiteral("1");
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
#endif

QPoint centreOf(const QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

// StorePara's first call makes the input, then sleeps; false in `made` when
// the input could not be made (checked after the call). A second call, were
// the input delivered, is only recorded.
void makeInputDuringStorePara(const UserInput &input, bool &made)
{
    made = false;
    FakeDriver::setWhileCalled(StorePara, [input, &made, first = true]() mutable {
        if (!std::exchange(first, false))
            return;
        made = make(input);
        QThread::msleep(SleepAfterInputMs);
    });
}

// The call log's line of dropped input: "3 clicks made during StorePara (0.4 s) were dropped".
bool logHasDropped(const QString &what)
{
    const QRegularExpression line(QStringLiteral("^\\+\\d+ ms  %1 made during StorePara \\(\\d+\\.\\d s\\) (was|were) dropped$")
                                      .arg(QRegularExpression::escape(what)));
    for (const QString &text : CallLog::instance().lines())
        if (line.match(text).hasMatch())
            return true;
    return false;
}

int linesMentioning(const QString &text)
{
    int count = 0;
    for (const QString &line : CallLog::instance().lines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

} // namespace

void TestInputDrop::initTestCase()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("windows"))
        QSKIP("input made on the display server needs the xcb or the windows platform");
    installCallInputFilter();
}

void TestInputDrop::init()
{
    resetProgramState();
    CallLog::instance().clear();
}

void TestInputDrop::inputDuringASlowCallIsDropped_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("clicksOnInitialize");
    QTest::addColumn<QString>("dropped");

    QTest::newRow("three clicks on Initialize Devices") << "StoreButton" << QStringList() << 3 << "3 clicks";
    QTest::newRow("a double click on Initialize Devices") << "StoreButton" << QStringList() << 2 << "2 clicks";
    QTest::newRow("Space twice on Store Para, which would store twice")
        << "StoreButton" << QStringList{"space", "space"} << 0 << "2 key presses";
    QTest::newRow("Enter on Initialize Devices") << "InitButton" << QStringList{"Return"} << 0 << "1 key press";
    QTest::newRow("Ctrl+L, which would open the call log")
        << "StoreButton" << QStringList{"ctrl+l"} << 0 << "2 key presses";
    QTest::newRow("a key and a click") << "StoreButton" << QStringList{"space"} << 1 << "1 click and 1 key press";
}

// Store Para is pressed with the keyboard; the input made during its call
// comes to nothing but the log's line, and a click after the call works.
void TestInputDrop::inputDuringASlowCallIsDropped()
{
    QFETCH(QString, focus);
    QFETCH(QStringList, keys);
    QFETCH(int, clicksOnInitialize);
    QFETCH(QString, dropped);

    TForm1 form;
    installCallLogShortcut(form);
    QVERIFY(showActive(form));
    bool made = false;
    makeInputDuringStorePara({keys, centreOf(form.InitButton), clicksOnInitialize}, made);
    form.StoreButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.StoreButton, Qt::Key_Space);
    // Where the keys made during the call would go.
    form.findChild<QPushButton *>(focus)->setFocus(Qt::TabFocusReason);

    QVERIFY(made);
    // The calls made meanwhile say what went wrong when the line is missing.
    QVERIFY2(QTest::qWaitFor([&dropped] { return logHasDropped(dropped); }),
             qPrintable(FakeDriver::functionNames().join(QLatin1String(", "))));
    QCOMPARE(FakeDriver::functionNames(), QStringList{StorePara});
    QCOMPARE(linesMentioning(QStringLiteral("dropped")), 1);

    QVERIFY(make({{}, centreOf(form.InitButton), 1}));
    QTRY_COMPARE(FakeDriver::functionNames(), (QStringList{StorePara, QStringLiteral("KVUSB_LEDDriverInitDevices")}));
    QCOMPARE(linesMentioning(QStringLiteral("dropped")), 1);
}

// A call that ends its handler with a failure: the box's event loop is the
// first to run after the call. Enter and Space made during the call, and
// clicks where the box then opens, must not reach the box, nor anything
// after it. (On X11, Qt itself discards input aimed at the form once the
// modal box is up; on Windows the keys go to the window with the focus
// when they are read, the box's OK.)
void TestInputDrop::failureBoxAfterASlowCallGetsNoQueuedInput()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.StoreButton->setFocus(Qt::TabFocusReason);
    bool made = false;
    makeInputDuringStorePara({{"Return", "space"}, centreOf(&form), 2}, made);
    bool openAfterTheQueue = false;
    ModalBoxCloser closer([&](QMessageBox &box) {
        // Long enough for the queue to be handled; the box must still be up.
        QTest::qWait(500);
        openAfterTheQueue = box.isVisible();
    });

    runGuarded([] {
        CALL_DRIVER(KVUSB_LEDDriverStorePara, ActiveDeviceHandle);
        throw Failure("StorePara failed");
    });

    QVERIFY(made);
    QVERIFY(closer.box().seen);
    QCOMPARE(closer.box().text, QStringLiteral("StorePara failed."));
    QVERIFY(openAfterTheQueue);
    QTest::qWait(200);
    QCOMPARE(FakeDriver::functionNames(), QStringList{StorePara});
}

QTEST_MAIN(TestInputDrop)
#include "tst_inputdrop.moc"
