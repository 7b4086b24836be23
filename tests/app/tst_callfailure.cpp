// What the failure display says of a driver call that faulted inside the
// library or did not fit its convention: the platform's text for the
// exception, or both byte counts; nothing for a call that fitted.

#include <QtTest>

#include "CheckedCall.h"

namespace {

// Fills the four fault fields and leaves both byte counts as CallReport sets them up. Two
// arguments are enough for an exception that is no access, as in fault(0xC0000094, 0x6B4C0010). In
// the rows below, kind 0 is a read, 1 a write and 8 an execution.
kvusb::CallReport fault(std::uint32_t code, std::uintptr_t address, std::uintptr_t kind = 0, std::uintptr_t target = 0)
{
    kvusb::CallReport report;
    report.faultCode = code;
    report.faultAddress = address;
    report.accessKind = kind;
    report.accessAddress = target;
    return report;
}

// The counterpart of fault() for a call that returned. It sets no faultCode, so these rows rely on
// a fresh CallReport counting as "no fault".
kvusb::CallReport removed(int passed, int removedBytes)
{
    kvusb::CallReport report;
    report.passedBytes = passed;
    report.removedBytes = removedBytes;
    return report;
}

} // namespace

// Lets a report travel through the test table, whose cells are QVariants. The macro has to stand
// at global scope, before the first column or QFETCH of this type.
Q_DECLARE_METATYPE(kvusb::CallReport)

class TestCallFailure : public QObject
{
    Q_OBJECT

private slots:
    void faultText_data();
    void faultText();
    void callFailureText_data();
    void callFailureText();
};

// Module name and pointer width are columns, not taken from the running process, so any build
// checks both widths. The width sets the digits: 4 bytes print 8 hexadecimal digits, 8 bytes print
// 16.
void TestCallFailure::faultText_data()
{
    QTest::addColumn<kvusb::CallReport>("report");
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("pointerBytes");
    QTest::addColumn<QString>("text");

    const QString dll = "Korvane_LEDDriver_SDK.dll";
    QTest::newRow("read of address 0, 32-bit")
        << fault(0xC0000005, 0x6B4C1234, 0, 0) << dll << 4
        << "Access violation at address 6B4C1234 in module 'Korvane_LEDDriver_SDK.dll'. Read of address 00000000";
    QTest::newRow("write, 32-bit")
        << fault(0xC0000005, 0x10001F00, 1, 0xDEADBEEF) << dll << 4
        << "Access violation at address 10001F00 in module 'Korvane_LEDDriver_SDK.dll'. Write of address DEADBEEF";
    // An instruction fetch that faults has the same address twice: where the code stood and what
    // it tried to reach.
    QTest::newRow("execution (DEP), 64-bit")
        << fault(0xC0000005, 0x12345678, 8, 0x12345678) << dll << 8
        << "Access violation at address 0000000012345678 in module 'Korvane_LEDDriver_SDK.dll'. "
           "Execution of address 0000000012345678";
    // A 32-bit uintptr_t would cut 0x7FFB12345678 down to 0x12345678 and the row would fail, so it
    // exists only where the type can hold the address.
    if (sizeof(std::uintptr_t) == 8)
        QTest::newRow("read, 64-bit high address")
            << fault(0xC0000005, static_cast<std::uintptr_t>(0x7FFB12345678ull), 0, 0x10) << dll << 8
            << "Access violation at address 00007FFB12345678 in module 'Korvane_LEDDriver_SDK.dll'. "
               "Read of address 0000000000000010";
    // An empty module name drops the whole "in module" phrase, and the full stop follows the
    // address directly.
    QTest::newRow("no module holds the address")
        << fault(0xC0000005, 0x00000010, 8, 0x00000010) << QString() << 4
        << "Access violation at address 00000010. Execution of address 00000010";
    // Address 0 is a real value here, printed in full width and not treated as a missing one.
    QTest::newRow("a call through a null pointer, 32-bit: address 0 lies in no module")
        << fault(0xC0000005, 0, 8, 0) << QString() << 4
        << "Access violation at address 00000000. Execution of address 00000000";
    QTest::newRow("a call through a null pointer, 64-bit")
        << fault(0xC0000005, 0, 8, 0) << QString() << 8
        << "Access violation at address 0000000000000000. Execution of address 0000000000000000";
    // accessKind is 0 here, the same value as for a read, so the text has to decide by the fault
    // code whether an access sentence follows.
    QTest::newRow("integer division by zero")
        << fault(0xC0000094, 0x6B4C0010) << dll << 4
        << "Division by zero at address 6B4C0010 in module 'Korvane_LEDDriver_SDK.dll'";
    QTest::newRow("illegal instruction")
        << fault(0xC000001D, 0x6B4C0020) << dll << 4
        << "Illegal instruction at address 6B4C0020 in module 'Korvane_LEDDriver_SDK.dll'";
    QTest::newRow("privileged instruction")
        << fault(0xC0000096, 0x6B4C0030) << dll << 4
        << "Privileged instruction at address 6B4C0030 in module 'Korvane_LEDDriver_SDK.dll'";
    QTest::newRow("integer overflow")
        << fault(0xC0000095, 0x6B4C0040) << dll << 4
        << "Integer overflow at address 6B4C0040 in module 'Korvane_LEDDriver_SDK.dll'";
    // Windows gives a breakpoint parameters too (ECX, EDX on 32-bit); they
    // are no access, and the text shows none.
    QTest::newRow("breakpoint")
        << fault(0x80000003, 0x6B4C0050, 0, 0x6B4C0051) << dll << 4
        << "Breakpoint at address 6B4C0050 in module 'Korvane_LEDDriver_SDK.dll'";
}

void TestCallFailure::faultText()
{
    QFETCH(kvusb::CallReport, report);
    QFETCH(QString, module);
    QFETCH(int, pointerBytes);
    QFETCH(QString, text);

    QCOMPARE(QString::fromStdString(kvusb::faultText(report, module.toStdString(), pointerBytes)), text);
}

// A call fits when the removed bytes equal the passed ones or are 0; then the text is empty. Any
// other count is a misfit, and the text gives both numbers.
void TestCallFailure::callFailureText_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<kvusb::CallReport>("report");
    QTest::addColumn<QString>("text");

    // Set Mode passes a handle, a channel and a mode: 3 arguments of 4 bytes make the 12.
    QTest::newRow("stdcall: all arguments removed") << "KVUSB_LEDDriverSetMode" << removed(12, 12) << QString();
    QTest::newRow("cdecl or register: none removed") << "KVUSB_LEDDriverSetMode" << removed(12, 0) << QString();
    QTest::newRow("no arguments, none removed") << "KVUSB_LEDDriverInitDevices" << removed(0, 0) << QString();
    QTest::newRow("fewer removed than passed")
        << "KVUSB_LEDDriverSetMode" << removed(12, 8)
        << "KVUSB_LEDDriverSetMode removed 8 bytes of arguments; LedPanel passes 12. "
           "This Korvane_LEDDriver_SDK.dll does not fit LedPanel.";
    QTest::newRow("more removed than passed")
        << "KVUSB_LEDDriverCloseDevice" << removed(4, 16)
        << "KVUSB_LEDDriverCloseDevice removed 16 bytes of arguments; LedPanel passes 4. "
           "This Korvane_LEDDriver_SDK.dll does not fit LedPanel.";
    QTest::newRow("anything removed by a function without arguments")
        << "KVUSB_LEDDriverInitDevices" << removed(0, 4)
        << "KVUSB_LEDDriverInitDevices removed 4 bytes of arguments; LedPanel passes 0. "
           "This Korvane_LEDDriver_SDK.dll does not fit LedPanel.";
    kvusb::CallReport faulted = fault(0xC0000094, 0x10);
    faulted.passedBytes = 4;
    faulted.removedBytes = 0x1234; // left over from the unwound call: not a misfit
    // This function takes no pointer width, so the expected digits follow the running process:
    // 0x10 becomes 00000010 in a 32-bit build and gets 16 digits in a 64-bit one.
    QTest::newRow("a fault is told, not the bytes")
        << "KVUSB_LEDDriverDeviceModuleType" << faulted
        << QString("Division by zero at address %1").arg(QString("10").rightJustified(2 * sizeof(void *), '0'));
}

void TestCallFailure::callFailureText()
{
    QFETCH(QString, function);
    QFETCH(kvusb::CallReport, report);
    QFETCH(QString, text);

    // The leading :: is needed because the test method of the same name hides the free function
    // inside this class.
    QCOMPARE(::callFailureText(function.toLatin1().constData(), report), text);
}

// No window is opened, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestCallFailure)
#include "tst_callfailure.moc"
