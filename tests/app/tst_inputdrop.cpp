// Clicks and keys made while a slow driver call holds the window are dropped
// and counted in the call log, not delivered once the call returns. The
// input is real: xdotool makes it on the X server while the recording
// fake's call runs, so that it waits in the queue as a user's would. Runs
// on the private desktop (tst_inputdrop_on_x11), where no case may be
// skipped.

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <utility>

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

// How long the slow call goes on after its input was made, so that the X
// server has stamped and sent all of it before the call ends.
constexpr int SleepAfterInputMs = 300;

QString pointAt(const QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
}

// StorePara's first call makes the input with xdotool, then sleeps; false
// in `made` when xdotool failed (checked after the call). A second call,
// were the input delivered, is only recorded.
void makeInputDuringStorePara(const QString &xdotoolArguments, bool &made)
{
    made = false;
    FakeDriver::setWhileCalled(StorePara, [xdotoolArguments, &made, first = true]() mutable {
        if (!std::exchange(first, false))
            return;
        made = QProcess::execute(QStringLiteral("xdotool"), QProcess::splitCommand(xdotoolArguments)) == 0;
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
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("input made on the display server needs the xcb platform");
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
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("dropped");

    // %1 is where Initialize Devices is on the screen.
    QTest::newRow("three clicks on Initialize Devices")
        << "StoreButton" << "mousemove %1 click --repeat 3 --delay 60 1" << "3 clicks";
    QTest::newRow("a double click on Initialize Devices")
        << "StoreButton" << "mousemove %1 click --repeat 2 --delay 20 1" << "2 clicks";
    QTest::newRow("Space twice on Store Para, which would store twice")
        << "StoreButton" << "key --delay 60 space space" << "2 key presses";
    QTest::newRow("Enter on Initialize Devices")
        << "InitButton" << "key Return" << "1 key press";
    QTest::newRow("Ctrl+L, which would open the call log")
        << "StoreButton" << "key ctrl+l" << "2 key presses";
}

// Store Para is pressed with the keyboard; the input made during its call
// comes to nothing but the log's line, and a click after the call works.
void TestInputDrop::inputDuringASlowCallIsDropped()
{
    QFETCH(QString, focus);
    QFETCH(QString, input);
    QFETCH(QString, dropped);

    TForm1 form;
    installCallLogShortcut(form);
    QVERIFY(showActive(form));
    bool made = false;
    makeInputDuringStorePara(QString(input).replace(QLatin1String("%1"), pointAt(form.InitButton)), made);
    auto *focused = form.findChild<QPushButton *>(focus);
    focused->setFocus(Qt::TabFocusReason);
    form.StoreButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.StoreButton, Qt::Key_Space);
    focused->setFocus(Qt::TabFocusReason);

    QVERIFY(made);
    // The calls made meanwhile say what went wrong when the line is missing.
    QVERIFY2(QTest::qWaitFor([&dropped] { return logHasDropped(dropped); }),
             qPrintable(FakeDriver::functionNames().join(QLatin1String(", "))));
    QCOMPARE(FakeDriver::functionNames(), QStringList{StorePara});
    QCOMPARE(linesMentioning(QStringLiteral("dropped")), 1);

    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               QProcess::splitCommand("mousemove " + pointAt(form.InitButton) + " click 1")),
             0);
    QTRY_COMPARE(FakeDriver::functionNames(), (QStringList{StorePara, QStringLiteral("KVUSB_LEDDriverInitDevices")}));
    QCOMPARE(linesMentioning(QStringLiteral("dropped")), 1);
}

// A call that ends its handler with a failure: the box's event loop is the
// first to run after the call. Enter and Space made during the call, and
// clicks where the box then opens, must not reach the box, nor anything
// after it. (On X11, Qt itself discards input aimed at the form once the
// modal box is up; on Windows the keys would go to the box's OK.)
void TestInputDrop::failureBoxAfterASlowCallGetsNoQueuedInput()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.StoreButton->setFocus(Qt::TabFocusReason);
    const QPoint centre = form.mapToGlobal(form.rect().center());
    bool made = false;
    makeInputDuringStorePara(QStringLiteral("key --delay 60 Return space mousemove %1 %2 click --repeat 2 --delay 60 1")
                                 .arg(centre.x())
                                 .arg(centre.y()),
                             made);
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
