// The words for each fault the Linux guard catches (FaultGuardText.h): the
// Windows builds' words where there is a counterpart, the access from the
// page fault's error bits, a breakpoint at its own address, no "Read of
// address 0" where the kernel gives no address, and the module's path in
// the log only.

#include <QtTest>

#include <csignal>

#include "FaultGuardText.h"

// Builds made-up fault records by hand and compares the words written for them with literal
// strings, so no signal is raised and no library is loaded. A small builder fills a record whose
// defaults suit most rows, and helpers or lambdas change the one field a case turns on. Data slots
// put the records in QtTest's table, and the test slots fetch them and ask for the box or the log
// text. The last test goes through the buffer writer directly. The table can hold a record only
// because its type is declared to Qt's meta-type system, at global scope and ahead of the first
// column that uses it.
Q_DECLARE_METATYPE(kvusb::LinuxFault)

class TestFaultText : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a slot with its rows by name: boxText runs once for each row of boxText_data,
    // so the two must be renamed together.
    void boxText_data();
    void boxText();
    void logTextAddsTheModulesPath();
    void pathsFromOutsideCannotForgeALine_data();
    void pathsFromOutsideCannotForgeALine();
    void textIsCutToTheBuffer();
};

namespace {

// The records keep only a pointer to the path, and the table outlives the data slot that filled
// it, so the characters need static storage, as here or in a string literal.
constexpr char Library[] = "/opt/korvane/libKorvane_LEDDriver_SDK.so";
// The expected strings spell this address out, padded to 16 digits as 00007F3A1C2B1139, and the
// int3 row one lower; a new value here means changing them too.
constexpr std::uintptr_t Instruction = 0x7F3A1C2B1139;

constexpr int PageFault = 14;
// Bits of the x86 page fault error code: 4 is user mode, 2 a write, 16 an instruction fetch and 1
// a page that was present. So 0x6 is 4 + 2, 0x14 is 16 + 4 and 0x5 is 4 + 1.
constexpr std::uintptr_t UserRead = 0x4, UserWrite = 0x6, UserFetch = 0x14, UserProtectionRead = 0x5;

// A trap of -1 stands for a record without processor details, so its error bits say nothing.
// Module and library start as the same path, which makes the fault the driver library's own until
// a row changes it.
kvusb::LinuxFault fault(int signalNumber, int code, std::uintptr_t address = Instruction, int trap = -1,
                        std::uintptr_t errorBits = 0)
{
    kvusb::LinuxFault fault;
    fault.signalNumber = signalNumber;
    fault.signalCode = code;
    fault.address = address;
    fault.instruction = Instruction;
    fault.trapNumber = trap;
    fault.errorBits = errorBits;
    fault.modulePath = Library;
    fault.libraryPath = Library;
    return fault;
}

kvusb::LinuxFault withInstructionByte(kvusb::LinuxFault fault, unsigned char byte)
{
    fault.instructionByte = byte;
    return fault;
}

// Works on its own copy, so the caller's record keeps its module.
kvusb::LinuxFault inNoModule(kvusb::LinuxFault fault)
{
    fault.modulePath = nullptr;
    return fault;
}

} // namespace

void TestFaultText::boxText_data()
{
    QTest::addColumn<kvusb::LinuxFault>("fault");
    QTest::addColumn<QString>("text");

    const QString at = "at address 00007F3A1C2B1139 in module 'libKorvane_LEDDriver_SDK.so'";
    QTest::newRow("read of address 0") << fault(SIGSEGV, SEGV_MAPERR, 0, PageFault, UserRead)
                                       << "Access violation " + at + ". Read of address 0000000000000000";
    QTest::newRow("write to read-only memory")
        << fault(SIGSEGV, SEGV_ACCERR, 0x55D0C0DE1000, PageFault, UserWrite)
        << "Access violation " + at + ". Write of address 000055D0C0DE1000";
    // The present bit is set but neither the write nor the fetch bit, so the word is still Read.
    QTest::newRow("a read of a page it may not read")
        << fault(SIGSEGV, SEGV_ACCERR, 0x1000, PageFault, UserProtectionRead)
        << "Access violation " + at + ". Read of address 0000000000001000";
    // The faulting address differs from the instruction's, so Execution can come only from the
    // fetch bit.
    QTest::newRow("execution of a data page, from the error bits")
        << fault(SIGSEGV, SEGV_ACCERR, 0x55D0C0DE2000, PageFault, UserFetch)
        << "Access violation " + at + ". Execution of address 000055D0C0DE2000";
    QTest::newRow("a jump to address 0: no module, execution")
        << inNoModule([] {
               // After a jump to 0 the instruction pointer is 0 as well, so both addresses in the
               // text are zeros.
               kvusb::LinuxFault jump = fault(SIGSEGV, SEGV_MAPERR, 0, PageFault, UserFetch);
               jump.instruction = 0;
               return jump;
           }())
        << "Access violation at address 0000000000000000. Execution of address 0000000000000000";
    QTest::newRow("no error bits (not x86-64)") << fault(SIGSEGV, SEGV_MAPERR, 0x10)
                                                << "Access violation " + at + ". Read or write of address 0000000000000010";
    // This row and the next two have the same signal, code, address and trap; the byte at the
    // instruction alone decides between the general words and a privileged instruction.
    QTest::newRow("a non-canonical address: no address claimed")
        << withInstructionByte(fault(SIGSEGV, SI_KERNEL, 0, 13), 0x8B)
        << "Access violation " + at + ". General protection fault: an address that is not canonical, "
                                      "or an operation user code may not make";
    QTest::newRow("hlt") << withInstructionByte(fault(SIGSEGV, SI_KERNEL, 0, 13), 0xF4)
                         << "Privileged instruction " + at;
    QTest::newRow("out") << withInstructionByte(fault(SIGSEGV, SI_KERNEL, 0, 13), 0xEE)
                         << "Privileged instruction " + at;
    QTest::newRow("ud2") << fault(SIGILL, ILL_ILLOPN, Instruction, 6) << "Illegal instruction " + at;
    QTest::newRow("a privileged opcode") << fault(SIGILL, ILL_PRVOPC) << "Privileged instruction " + at;
    // int3 is one byte long and the processor stops after it, so the text steps back from 1139 to
    // 1138. The next row has no trap number 3 and stays at 1139.
    QTest::newRow("int3 at its own address, one before the stop")
        << fault(SIGTRAP, SI_KERNEL, 0, 3)
        << "Breakpoint at address 00007F3A1C2B1138 in module 'libKorvane_LEDDriver_SDK.so'";
    QTest::newRow("a breakpoint trap elsewhere: where it stopped")
        << fault(SIGTRAP, TRAP_BRKPT, 0) << "Breakpoint " + at;
    QTest::newRow("single step") << fault(SIGTRAP, TRAP_TRACE, 0, 1) << "Single step " + at;
    QTest::newRow("integer division by zero") << fault(SIGFPE, FPE_INTDIV, Instruction, 0) << "Division by zero " + at;
    QTest::newRow("integer overflow") << fault(SIGFPE, FPE_INTOVF, Instruction, 4) << "Integer overflow " + at;
    QTest::newRow("floating point division by zero")
        << fault(SIGFPE, FPE_FLTDIV) << "Floating point division by zero " + at;
    QTest::newRow("invalid floating point operation")
        << fault(SIGFPE, FPE_FLTINV) << "Invalid floating point operation " + at;
    QTest::newRow("bus error past a mapped file's end")
        << fault(SIGBUS, BUS_ADRERR, 0x7F3A10000000, PageFault, UserRead)
        << "Bus error " + at + ". Access of address 00007F3A10000000 failed: nothing is behind it "
                               "(a mapped file shorter than its mapping)";
    QTest::newRow("misaligned bus error")
        << fault(SIGBUS, BUS_ADRALN, 0x7F3A10000001)
        << "Bus error " + at + ". Access of address 00007F3A10000001 failed: the address is misaligned";
    QTest::newRow("stack overflow") << [] {
        kvusb::LinuxFault overflow = fault(SIGSEGV, SEGV_MAPERR, 0x7FFC12340FF8, PageFault, UserWrite);
        // Signal, code and error bits are those of an ordinary bad write; this flag alone selects
        // the stack overflow words.
        overflow.stackOverflow = true;
        return overflow;
    }() << "Stack overflow " + at + ". The call used up the stack at address 00007FFC12340FF8";
    QTest::newRow("a fault in the C library, which ends the program") << [] {
        kvusb::LinuxFault elsewhere = fault(SIGSEGV, SEGV_MAPERR, 0, PageFault, UserRead);
        elsewhere.modulePath = "/lib/x86_64-linux-gnu/libc.so.6";
        // The closing sentence depends on this flag and takes its name from libraryPath, while the
        // module named first comes from modulePath.
        elsewhere.outsideLibrary = true;
        return elsewhere;
    }() << "Access violation at address 00007F3A1C2B1139 in module 'libc.so.6'. Read of address 0000000000000000. "
           "It lies outside the driver library 'libKorvane_LEDDriver_SDK.so'; LedPanel ends now, as the fault may "
           "have left a lock held";
}

void TestFaultText::boxText()
{
    QFETCH(kvusb::LinuxFault, fault);
    QFETCH(QString, text);

    QCOMPARE(QString::fromStdString(kvusb::faultText(fault, kvusb::FaultTextFor::Box)), text);
}

void TestFaultText::pathsFromOutsideCannotForgeALine_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("shown");

    // In a C++ literal a \x escape swallows every hex digit after it, so a new row needs a
    // different character behind the byte, like the r after \xb6 here.
    QTest::newRow("well-formed UTF-8 stays readable")
        << QByteArray("/opt/k\xc3\xb6rvane/lib.so") << QString::fromUtf8("/opt/k\xc3\xb6rvane/lib.so");
    QTest::newRow("a newline") << QByteArray("/tmp/a\n+1 ms  OpenDevice(index=0) -> 1/lib.so")
                               << "/tmp/a\\x0a+1 ms  OpenDevice(index=0) -> 1/lib.so";
    QTest::newRow("a carriage return, a tab and DEL") << QByteArray("/tmp/\r\t\x7f/lib.so") << "/tmp/\\x0d\\x09\\x7f/lib.so";
    QTest::newRow("bytes of no UTF-8 sequence") << QByteArray("/tmp/bad\xff\xfe/lib.so") << "/tmp/bad\\xff\\xfe/lib.so";
    // Both are valid UTF-8, U+0085 and U+2028, yet are escaped byte by byte because they can break
    // a line.
    QTest::newRow("NEL and a line separator")
        << QByteArray("/tmp/a\xc2\x85\xe2\x80\xa8/lib.so") << "/tmp/a\\xc2\\x85\\xe2\\x80\\xa8/lib.so";
    // E2 opens a sequence of three bytes, but a slash follows the second, so both bytes are
    // escaped and the slash stays.
    QTest::newRow("a sequence cut short") << QByteArray("/tmp/\xe2\x82/lib.so") << "/tmp/\\xe2\\x82/lib.so";
}

// The module's file name in the box and its path in the log come from the
// file system: they are escaped, as the call log's header escapes its paths.
void TestFaultText::pathsFromOutsideCannotForgeALine()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, shown);

    kvusb::LinuxFault read = fault(SIGSEGV, SEGV_MAPERR, 0, PageFault, UserRead);
    // Borrowed from the fetched path, which lives until the end of this test.
    read.modulePath = path.constData();
    const QString log = QString::fromStdString(kvusb::faultText(read, kvusb::FaultTextFor::Log));
    QVERIFY2(log.endsWith(" (" + shown + ")"), qPrintable(log));
    const QString box = QString::fromStdString(kvusb::faultText(read, kvusb::FaultTextFor::Box));
    QVERIFY2(box.contains("in module '" + shown.mid(shown.lastIndexOf('/') + 1) + "'"), qPrintable(box));
}

void TestFaultText::logTextAddsTheModulesPath()
{
    const kvusb::LinuxFault read = fault(SIGSEGV, SEGV_MAPERR, 0, PageFault, UserRead);
    QCOMPARE(QString::fromStdString(kvusb::faultText(read, kvusb::FaultTextFor::Log)),
             "Access violation at address 00007F3A1C2B1139 in module 'libKorvane_LEDDriver_SDK.so'. Read of address "
             "0000000000000000 (/opt/korvane/libKorvane_LEDDriver_SDK.so)");
    // Without a module, both the module's name and the path in brackets drop out.
    QCOMPARE(QString::fromStdString(kvusb::faultText(inNoModule(read), kvusb::FaultTextFor::Log)),
             "Access violation at address 00007F3A1C2B1139. Read of address 0000000000000000");
}

// Written without the heap into a fixed buffer: a long path is cut, and the
// text always ends with its 0 inside the buffer.
void TestFaultText::textIsCutToTheBuffer()
{
    const kvusb::LinuxFault read = fault(SIGSEGV, SEGV_MAPERR, 0, PageFault, UserRead);
    char buffer[24];
    // Filling with x makes a missing 0 show up, as the comparison below reads up to the first 0.
    std::memset(buffer, 'x', sizeof buffer);
    const std::size_t length = kvusb::writeFaultText(read, kvusb::FaultTextFor::Log, buffer, sizeof buffer);
    // The length leaves out the closing 0: 24 bytes hold 23 characters, which end in the middle of
    // "address".
    QCOMPARE(length, sizeof buffer - 1);
    QCOMPARE(QByteArray(buffer), QByteArray("Access violation at add"));
}

QTEST_APPLESS_MAIN(TestFaultText)
#include "tst_faulttext.moc"
