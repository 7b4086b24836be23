// A driver library that answers every call with extreme values and fills the
// serial number buffer to its last byte: every button still shows exactly what
// came back and passes the returned handle on unchanged.

#include <climits>

#include "DriverFunctions.h"
#include "TestSupport.h"

#ifdef Q_OS_WIN
#include <string>

#include <windows.h>
#endif

class TestHostileDriver : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetProgramState(); }
    void cleanup() { verifyNoWindowLeftOpen(); }

    void everyButtonShowsWhatCameBack_data();
    void everyButtonShowsWhatCameBack();
};

namespace {

const QStringList allFunctions{
#define FUNCTION_NAME(name, bytes, parameters, arguments) #name,
    KVUSB_DRIVER_FUNCTIONS(FUNCTION_NAME)
#undef FUNCTION_NAME
};

const char *const everyButtonButOk[] = {
    "InitButton",      "OpenDeviceButton", "GetSerialNoButton", "GetChannelButton", "GetModuleTypeButton",
    "SetModeButton",   "NormalSetButton",  "StrobeSetButton",   "TriggerSetButton", "ResetButton",
    "StoreButton",     "RestoreButton",    "GetVoltageButton"};

// 32 bytes, none of them zero, most above 127.
QByteArray fullBufferOfHighBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes.append(static_cast<char>(i < 4 ? 'A' + i : 0x80 + i * 3));
    return bytes;
}

// The serial number's rule, one character per byte: on Windows as the
// system itself reads the bytes in the ANSI code page, elsewhere as Latin-1.
QString expectedSerialText(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    std::wstring text(static_cast<std::size_t>(bytes.size()), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), static_cast<int>(bytes.size()), text.data(),
                                           static_cast<int>(text.size()));
    return QString::fromWCharArray(text.data(), length);
#else
    return QString::fromLatin1(bytes);
#endif
}

} // namespace

void TestHostileDriver::everyButtonShowsWhatCameBack_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("smallest integer") << INT_MIN;
    QTest::newRow("largest integer") << INT_MAX;
    QTest::newRow("minus one") << -1;
    QTest::newRow("garbage") << int(0xDEADBEEF);
}

void TestHostileDriver::everyButtonShowsWhatCameBack()
{
    QFETCH(int, answer);
    for (const QString &function : allFunctions)
        FakeDriver::setResult(function, answer);
    FakeDriver::setSerialBytes(fullBufferOfHighBytes());

    TForm1 form;
    QVERIFY(showActive(form));
    ModalBoxCloser closer;
    for (const char *button : everyButtonButOk)
        click(form.findChild<QPushButton *>(button));
    click(form.CloseButton);

    QVERIFY(!closer.box().seen);
    const QString shown = QString::number(answer);
    QCOMPARE(form.InitDeviceEdit->text(), shown);
    QCOMPARE(form.ChannelNoEdit->text(), shown);
    QCOMPARE(form.ModuleTypeEdit->text(), QString());
    QCOMPARE(form.LoadVoltageEdit->text(), shown);
    QCOMPARE(form.SerialNoEdit->text(), expectedSerialText(fullBufferOfHighBytes()));
    QCOMPARE(ActiveDeviceHandle, answer);

    const QList<DriverCall> &calls = FakeDriver::calls();
    QCOMPARE(calls.size(), 15);
    for (const DriverCall &call : calls.mid(2))
        QCOMPARE(call.arguments.first(), answer);
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestHostileDriver)
#include "tst_hostiledriver.moc"
