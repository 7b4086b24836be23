// Initialising, opening, identifying and closing the device.

#include <climits>

#include "TestSupport.h"

// Clicks the form's connection buttons against a fake driver that records calls, then compares
// those calls, the edit texts and ActiveDeviceHandle with the expected values. Methods ending in
// _data supply rows that the test of the same name reads with QFETCH, so column names and types
// must agree between the two. A result is programmed into the fake before the click that consumes
// it. The handle is global and outlives a form, so the tests rely on init() for the handle 0 they
// expect before anything was opened.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init() and cleanup() around every data row, not just once per method, so no row
    // sees the calls or handle of the one before.
    void init() { resetProgramState(); }
    void cleanup() { verifyNoWindowLeftOpen(); }

    void resultIsShown_data();
    void resultIsShown();
    void moduleType_data();
    void moduleType();
    void serialNumber_data();
    void serialNumber();
    void openStoresTheHandleForLaterCalls();
    void okClosesTheDeviceThenTheWindow_data();
    void okClosesTheDeviceThenTheWindow();
    void closingTheWindowOtherwiseCallsNothing();
};

namespace {
const QString InitDevices = QStringLiteral("KVUSB_LEDDriverInitDevices");
const QString DeviceChannels = QStringLiteral("KVUSB_LEDDriverDeviceChannels");
const QString ModuleType = QStringLiteral("KVUSB_LEDDriverDeviceModuleType");
const QString SerialNumber = QStringLiteral("KVUSB_LEDDriverSerialNumber");
// How many driver calls had been made when the window received its close.
class CallsWhenClosed : public QObject
{
public:
    // The window does not take ownership of its filter. Qt drops the filter when this object is
    // destroyed.
    explicit CallsWhenClosed(QWidget &window) { window.installEventFilter(this); }
    // Stays -1 until a close arrives. No list size equals -1, so a window that never closes fails
    // the comparison.
    qsizetype count = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A filter runs before the window handles the event, so the count covers only calls made
        // before the close was delivered.
        if (event->type() == QEvent::Close)
            count = FakeDriver::calls().size();
        // Returning true would swallow the close and leave the window open.
        return false;
    }
};

} // namespace

void TestConnection::resultIsShown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<int>>("arguments");

    const QList<int> none;
    const QList<int> handle0{0};
    QTest::newRow("one device") << "InitButton" << InitDevices << 1 << "InitDeviceEdit" << "1" << none;
    QTest::newRow("no devices") << "InitButton" << InitDevices << 0 << "InitDeviceEdit" << "0" << none;
    QTest::newRow("negative init result") << "InitButton" << InitDevices << -1 << "InitDeviceEdit" << "-1" << none;
    QTest::newRow("smallest init result")
        << "InitButton" << InitDevices << INT_MIN << "InitDeviceEdit" << "-2147483648" << none;
    QTest::newRow("four channels") << "GetChannelButton" << DeviceChannels << 4 << "ChannelNoEdit" << "4" << handle0;
    QTest::newRow("negative channel count")
        << "GetChannelButton" << DeviceChannels << -7 << "ChannelNoEdit" << "-7" << handle0;
    QTest::newRow("largest channel count")
        << "GetChannelButton" << DeviceChannels << INT_MAX << "ChannelNoEdit" << "2147483647" << handle0;
}

void TestConnection::resultIsShown()
{
    QFETCH(QString, button);
    QFETCH(QString, function);
    QFETCH(int, result);
    QFETCH(QString, edit);
    QFETCH(QString, shown);
    QFETCH(QList<int>, arguments);

    TForm1 form;
    // Must come before the click, because the handler calls the driver during it.
    FakeDriver::setResult(function, result);
    click(form.findChild<QPushButton *>(button));

    // Comparing the whole list also rejects extra calls, and guarantees that first() below has an
    // element.
    QCOMPARE(FakeDriver::functionNames(), QStringList{function});
    QCOMPARE(FakeDriver::calls().first().arguments, arguments);
    QCOMPARE(form.findChild<QLineEdit *>(edit)->text(), shown);
}

void TestConnection::moduleType_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");

    const char *names[] = {"KP", "KR", "WP", "WR", "TP", "ZP"};
    // Codes 0 to 5 index the array directly, so code 3 expects "WR". The rows after the loop lie
    // outside it and expect an empty edit.
    for (int code = 0; code < 6; ++code)
        QTest::addRow("%d is %s", code, names[code]) << code << names[code];
    QTest::newRow("6 is past the last module type") << 6 << "";
    QTest::newRow("-1 is before it") << -1 << "";
    QTest::newRow("smallest value") << INT_MIN << "";
    QTest::newRow("largest value") << INT_MAX << "";
}

void TestConnection::moduleType()
{
    QFETCH(int, code);
    QFETCH(QString, shown);

    TForm1 form;
    // With text already present, an empty result proves that the handler cleared the edit and did
    // not merely skip it.
    form.ModuleTypeEdit->setText("shown before");
    FakeDriver::setResult(ModuleType, code);
    click(form.GetModuleTypeButton);

    QCOMPARE(FakeDriver::functionNames(), QStringList{ModuleType});
    QCOMPARE(form.ModuleTypeEdit->text(), shown);
}

void TestConnection::serialNumber_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("shown");

    const QByteArray thirtyTwo("0123456789ABCDEFGHIJKLMNOPQRSTUV");
    // The explicit length 16 is 8 characters, the zero byte and 7 more. Without it, the
    // constructor would stop at the zero and the bytes behind it would not be tested.
    QTest::newRow("8 characters and a zero byte") << QByteArray("KV123456\0garbage", 16) << "KV123456";
    // Fills the buffer with no terminator, so reading has to stop at the length, not at a zero
    // byte.
    QTest::newRow("exactly 32 bytes, no zero byte") << thirtyTwo << QString::fromLatin1(thirtyTwo);
    QTest::newRow("31 bytes and a zero byte") << thirtyTwo.left(31) + '\0' << QString::fromLatin1(thirtyTwo.left(31));
    QTest::newRow("zero first byte") << QByteArray("\0ABC", 4) << "";
    QTest::newRow("nothing written") << QByteArray() << "";
    QTest::newRow("bytes above 127, one character each")
        << QByteArray("\xC4\xD6\xDC\xFF") << QString::fromUtf8("\u00C4\u00D6\u00DC\u00FF");
}

void TestConnection::serialNumber()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, shown);

    TForm1 form;
    form.SerialNoEdit->setText("shown before");
    ActiveDeviceHandle = 42;
    // The expected text comes from the buffer alone, so this odd return value must not affect it.
    FakeDriver::setResult(SerialNumber, -99);
    FakeDriver::setSerialBytes(written);
    click(form.GetSerialNoButton);

    QCOMPARE(FakeDriver::functionNames(), QStringList{SerialNumber});
    const DriverCall &call = FakeDriver::calls().first();
    QCOMPARE(call.arguments, (QList<int>{42, 32}));
    // The buffer has to be zeroed before the call. The "nothing written" row depends on this to
    // show an empty text.
    QCOMPARE(call.bufferBefore, QByteArray(32, '\0'));
    QCOMPARE(form.SerialNoEdit->text(), shown);
}

void TestConnection::openStoresTheHandleForLaterCalls()
{
    TForm1 form;
    click(form.GetChannelButton);
    FakeDriver::setResult("KVUSB_LEDDriverOpenDevice", 77);
    click(form.OpenDeviceButton);
    QCOMPARE(ActiveDeviceHandle, 77);
    // Opening stores the handle without displaying it.
    QCOMPARE(form.InitDeviceEdit->text(), QString());
    click(form.GetChannelButton);
    FakeDriver::setResult("KVUSB_LEDDriverOpenDevice", -5);
    click(form.OpenDeviceButton);
    click(form.GetModuleTypeButton);

    QList<QPair<QString, QList<int>>> seen;
    for (const DriverCall &call : FakeDriver::calls())
        seen.append({call.function, call.arguments});
    // Opening passes 0 both times, even while 77 is stored. The negative result -5 replaces 77
    // just as a positive one would, and goes out with the next call.
    const QList<QPair<QString, QList<int>>> expected{
        {DeviceChannels, {0}},
        {"KVUSB_LEDDriverOpenDevice", {0}},
        {DeviceChannels, {77}},
        {"KVUSB_LEDDriverOpenDevice", {0}},
        {ModuleType, {-5}},
    };
    QCOMPARE(seen, expected);
}

void TestConnection::okClosesTheDeviceThenTheWindow_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<int>("handle");
    QTest::newRow("before a device was opened") << false << 0;
    QTest::newRow("after opening") << true << 1234;
}

void TestConnection::okClosesTheDeviceThenTheWindow()
{
    QFETCH(bool, openFirst);
    QFETCH(int, handle);

    TForm1 form;
    QVERIFY(showActive(form));
    FakeDriver::setResult("KVUSB_LEDDriverOpenDevice", handle);
    if (openFirst)
        click(form.OpenDeviceButton);
    // A failing close result must neither keep the window open nor change the stored handle.
    FakeDriver::setResult("KVUSB_LEDDriverCloseDevice", -1);
    CallsWhenClosed callsWhenClosed(form);
    click(form.CloseButton);

    // Equality means that no driver call followed the window's close. As the last call is the
    // device's close, checked next, the device was closed first.
    QCOMPARE(callsWhenClosed.count, FakeDriver::calls().size());

    QCOMPARE(FakeDriver::calls().last().function, QString("KVUSB_LEDDriverCloseDevice"));
    QCOMPARE(FakeDriver::calls().last().arguments, QList<int>{handle});
    QVERIFY(!form.isVisible());
    QCOMPARE(ActiveDeviceHandle, handle);
}

// Only the OK button closes the device. Closing the window directly makes no driver call.
void TestConnection::closingTheWindowOtherwiseCallsNothing()
{
    TForm1 form;
    QVERIFY(showActive(form));
    // What the caption bar's close button, Alt+F4 or the system menu ask for.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(FakeDriver::calls().isEmpty());
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
