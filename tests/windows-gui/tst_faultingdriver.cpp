// LedPanel beside a driver DLL that faults or does not fit its convention
// (FaultingDriver.cpp), on Windows: the click shows the failure box with the
// platform's text for the exception (naming a module only where the address
// lies in one; "External exception" and the code for one without a name of
// its own), or the function and both byte counts; nothing from that
// call is shown or stored, the handler's later calls are not made, and the
// window goes on working.

#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include <windows.h>

#include "DriverCall.h"
#include "TestSupport.h"

namespace {

// The functions the stand-in has seen called, in order.
QString standInCalls()
{
    using Calls = const char *(*)();
    HMODULE dll = GetModuleHandleW(L"Korvane_LEDDriver_SDK.dll");
    auto calls = dll ? reinterpret_cast<Calls>(reinterpret_cast<void *>(GetProcAddress(dll, "StandInCalls"))) : nullptr;
    return calls ? QString::fromLatin1(calls()) : QStringLiteral("(no stand-in loaded)");
}

// The calls made since "before" was taken.
QString callsSince(const QString &before)
{
    return standInCalls().mid(before.size()).trimmed();
}

const QString Hex = QStringLiteral("[0-9A-F]{%1}").arg(2 * sizeof(void *));

} // namespace

class TestFaultingDriver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void faultInTheLibraryIsAFailure_data();
    void faultInTheLibraryIsAFailure();
    void misfitIsAFailure_data();
    void misfitIsAFailure();

private:
    QAbstractButton *button(const QString &name);
    QLineEdit *edit(const QString &name);
    // Clicks the button, which must open the failure box; *text is its text.
    void clickExpectingFailure(const QString &buttonName, QString *text);

    std::unique_ptr<TForm1> m_form;
};

void TestFaultingDriver::init()
{
    ActiveDeviceHandle = 0;
    ChannelParams = TChannelParams{};
    m_form = std::make_unique<TForm1>();
    QVERIFY(showActive(*m_form));
}

void TestFaultingDriver::cleanup()
{
    m_form.reset();
    verifyNoWindowLeftOpen();
}

QAbstractButton *TestFaultingDriver::button(const QString &name)
{
    auto *found = m_form->findChild<QAbstractButton *>(name);
    if (!found)
        QTest::qFail(qPrintable("the window has no button " + name), __FILE__, __LINE__);
    return found;
}

QLineEdit *TestFaultingDriver::edit(const QString &name)
{
    auto *found = m_form->findChild<QLineEdit *>(name);
    if (!found)
        QTest::qFail(qPrintable("the window has no edit box " + name), __FILE__, __LINE__);
    return found;
}

void TestFaultingDriver::clickExpectingFailure(const QString &buttonName, QString *text)
{
    ModalBoxCloser closer;
    click(button(buttonName));
    QTRY_VERIFY_WITH_TIMEOUT(closer.box().seen, 10000);
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    *text = closer.box().text;
}

void TestFaultingDriver::faultInTheLibraryIsAFailure_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("afterwards");

    const QString zero = QStringLiteral("0{%1}").arg(2 * sizeof(void *));
    QTest::newRow("a read of address 0 on handle 0")
        << "GetChannelButton" << "1" << "ChannelNoEdit"
        << QString("^Access violation at address %1 in module 'Korvane_LEDDriver_SDK\\.dll'\\. Read of address %2\\.$")
               .arg(Hex, zero)
        << "4";
    QTest::newRow("a division by handle 0")
        << "GetModuleTypeButton" << "1" << "ModuleTypeEdit"
        // No full stop after the closing quotation mark, a character below it.
        << QString("^Division by zero at address %1 in module 'Korvane_LEDDriver_SDK\\.dll'$").arg(Hex) << "WR";
    // Address 0 lies in no module: neither the DLL nor the program is named.
    QTest::newRow("a call through a null function pointer on handle 0")
        << "GetSerialNoButton" << "1" << "SerialNoEdit"
        << QString("^Access violation at address %1\\. Execution of address %1\\.$").arg(zero) << "KV-0001";
    // 64-bit code has no into: the stand-in raises the overflow with
    // RaiseException, at an address inside it.
    const QString raisingModule = sizeof(void *) == 8 ? "(?i:kernelbase\\.dll)" : "Korvane_LEDDriver_SDK\\.dll";
    QTest::newRow("an integer overflow on channel 2147483647")
        << "GetVoltageButton" << "2147483647" << "LoadVoltageEdit"
        << QString("^Integer overflow at address %1 in module '%2'$").arg(Hex, raisingModule) << "3200";
    QTest::newRow("a breakpoint on channel -1")
        << "GetVoltageButton" << "-1" << "LoadVoltageEdit"
        << QString("^Breakpoint at address %1 in module 'Korvane_LEDDriver_SDK\\.dll'$").arg(Hex) << "3200";
    // Without unwind data the unwinder cannot restore what the function
    // saved: the call routine gives the caller its registers back itself.
    QTest::newRow("a read of address 0 without unwind data, the registers zeroed, on channel 11")
        << "GetVoltageButton" << "11" << "LoadVoltageEdit"
        << QString("^Access violation at address %1 in module 'Korvane_LEDDriver_SDK\\.dll'\\. Read of address %2\\.$")
               .arg(Hex, zero)
        << "3200";
    // Software exceptions, raised inside RaiseException: any code is boxed.
    const QString raised = QStringLiteral(" at address %1 in module '(?i:kernelbase\\.dll)'$").arg(Hex);
    QTest::newRow("an exception of an unknown code on channel 12")
        << "GetVoltageButton" << "12" << "LoadVoltageEdit" << "^External exception E0001234" + raised << "3200";
    QTest::newRow("a C++ exception on channel 13")
        << "GetVoltageButton" << "13" << "LoadVoltageEdit" << "^External exception E06D7363" + raised << "3200";
    QTest::newRow("a Delphi exception on channel 14")
        << "GetVoltageButton" << "14" << "LoadVoltageEdit" << "^External exception 0EEDFADE" + raised << "3200";
}

void TestFaultingDriver::faultInTheLibraryIsAFailure()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, channel);
    QFETCH(QString, fieldName);
    QFETCH(QString, text);
    QFETCH(QString, afterwards);

    edit("CurrentChannelEdit")->setText(channel);
    edit(fieldName)->setText("untouched");
    QString shown;
    clickExpectingFailure(buttonName, &shown);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QRegularExpression(text).match(shown).hasMatch(), qPrintable(shown));
    QCOMPARE(edit(fieldName)->text(), "untouched");

    // The window goes on: with a device open and channel 1 the same click works.
    click(button("OpenDeviceButton"));
    QCOMPARE(ActiveDeviceHandle, 1);
    edit("CurrentChannelEdit")->setText("1");
    click(button(buttonName));
    QCOMPARE(edit(fieldName)->text(), afterwards);
}

void TestFaultingDriver::misfitIsAFailure_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("calls");

    QTest::newRow("Set Mode: 8 of 12 bytes removed")
        << "SetModeButton"
        << "KVUSB_LEDDriverSetMode removed 8 bytes of arguments; LedPanel passes 12. "
           "This Korvane_LEDDriver_SDK.dll does not fit LedPanel."
        << "SetMode";
    QTest::newRow("Normal Set: the current is not sent after the record's misfit")
        << "NormalSetButton"
        << "KVUSB_LEDDriverSetNormalPara removed 8 bytes of arguments; LedPanel passes 12. "
           "This Korvane_LEDDriver_SDK.dll does not fit LedPanel."
        << "SetNormalPara";
    QTest::newRow("OK: 8 of 4 bytes removed, the window stays open")
        << "CloseButton"
        << "KVUSB_LEDDriverCloseDevice removed 8 bytes of arguments; LedPanel passes 4. "
           "This Korvane_LEDDriver_SDK.dll does not fit LedPanel."
        << "CloseDevice";
}

void TestFaultingDriver::misfitIsAFailure()
{
    if (!kvusb::MeasuresRemovedBytes)
        QSKIP("64-bit Windows has one calling convention: no call can misfit");
    QFETCH(QString, buttonName);
    QFETCH(QString, text);
    QFETCH(QString, calls);

    const QString before = standInCalls();
    QString shown;
    clickExpectingFailure(buttonName, &shown);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shown, text);
    QCOMPARE(callsSince(before), calls);
    QVERIFY(m_form->isVisible());
    // What the handler stored before the call stays stored.
    if (buttonName == "NormalSetButton")
        QCOMPARE(ChannelParams.NormalCurrentMax, 1000);

    click(button("GetVoltageButton"));
    QCOMPARE(edit("LoadVoltageEdit")->text(), "3200");
}

QTEST_MAIN(TestFaultingDriver)
#include "tst_faultingdriver.moc"
