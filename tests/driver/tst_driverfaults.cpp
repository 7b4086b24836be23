// The built program beside the C stand-in, which faults in the call the test
// names (KVUSB_STANDIN_FAULT), driven by the preloaded session probe
// (FaultSessionProbe.cpp): a fault inside the library goes to the failure
// box and the call log, leaves the field as it was, and the next click
// works; a fault outside the library ends the program after the box; a
// fault in the program's own code ends it with the signal.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "ProgramRun.h"

class TestDriverFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultInTheLibraryIsShownAndTheWindowGoesOn_data();
    void faultInTheLibraryIsShownAndTheWindowGoesOn();
    void faultAfterTheLibraryFilledABufferShowsNothingOfIt();
    void faultOutsideTheLibraryEndsTheProgramAfterTheBox();
    void faultOfTheProgramItselfEndsItWithTheSignal();
    void faultOnAnotherThreadDuringACallEndsTheOpenLine();
    void faultInARealLibraryBehindTheSimulatorNamesItAndTheWindowGoesOn();
    void faultInARealLibrarysConstructorBehindTheSimulatorEndsTheProgramAfterTheBox();
    void faultInTheLibrarysConstructorEndsTheProgramWithTheSignal();
};

namespace {

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList out;
    QString err;
    QStringList log;
};

// The sanitizers' options, HOME and XDG_RUNTIME_DIR of the caller only
// (passedOnEnvironment), offscreen, with the probe preloaded.
QProcessEnvironment sessionEnvironment(const QString &fault, const QString &presses)
{
    QProcessEnvironment environment = passedOnEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", LEDPANEL_FAULT_PROBE);
    environment.insert("LEDPANEL_FAULT_PROBE_PRESSES", presses);
    if (!fault.isEmpty())
        environment.insert("KVUSB_STANDIN_FAULT", fault);
    return environment;
}

// A copy of the program with the C stand-in beside it, run for one session
// with its call log in a file. Behind the simulator, the simulator is beside
// it instead and forwards every call to the stand-in, as maker.so, with its
// trace on standard error.
enum class Library { StandIn, StandInBehindTheSimulator };

Run runSession(const QString &fault, const QString &presses, Library library = Library::StandIn)
{
    Run run;
    QTemporaryDir folder;
    const QString program = folder.filePath("LedPanel");
    const bool behind = library == Library::StandInBehindTheSimulator;
    if (!QFile::copy(LEDPANEL_PROGRAM, program)
        || !QFile::copy(behind ? LEDPANEL_SIMULATOR_LIBRARY : LEDPANEL_STANDIN_LIBRARY,
                        folder.filePath("libKorvane_LEDDriver_SDK.so"))
        || (behind && !QFile::copy(LEDPANEL_STANDIN_LIBRARY, folder.filePath("maker.so")))) {
        run.err = "cannot copy the program and the libraries";
        return run;
    }
    const QString logFile = folder.filePath("calls.log");
    QProcessEnvironment environment = sessionEnvironment(fault, presses);
    if (behind) {
        environment.insert("KVSIM_REAL_LIBRARY", folder.filePath("maker.so"));
        environment.insert("KVSIM_TRACE", "1");
    }
    const ProgramRun ran = runProgram(program, environment, {"--call-log=" + logFile});
    run.exitCode = ran.exitCode;
    run.exitStatus = ran.exitStatus;
    run.out = ran.out.split('\n', Qt::SkipEmptyParts);
    run.err = ran.err;
    run.log = linesOf(logFile);
    return run;
}

QString described(const Run &run)
{
    return "stdout:\n" + run.out.join('\n') + "\nstderr:\n" + run.err + "\nlog:\n" + run.log.join('\n');
}

bool endedWell(const Run &run) { return run.exitStatus == QProcess::NormalExit && run.exitCode == 0; }

const QString Hex = "[0-9A-F]{16}";
const QString Module = " in module 'libKorvane_LEDDriver_SDK\\.so'";

// The log's line of the call: its text, then the module's path if the text
// names a module, and the duration.
QRegularExpression faultedLine(const QString &call, const QString &text)
{
    const QString path = text.contains(" in module ") ? " \\(/.*/libKorvane_LEDDriver_SDK\\.so\\)" : "";
    return QRegularExpression("^\\+\\d+ ms  " + QRegularExpression::escape(call) + " faulted: " + text + path
                              + "  \\[\\d+ µs\\]$");
}

} // namespace

void TestDriverFaults::faultInTheLibraryIsShownAndTheWindowGoesOn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("null read") << "null-read" << "Access violation at address " + Hex + Module
                                                     + "\\. Read of address 0000000000000000";
    QTest::newRow("write to read-only data")
        << "write-readonly" << "Access violation at address " + Hex + Module + "\\. Write of address " + Hex;
    QTest::newRow("call through a null pointer: in no module")
        << "execute-null" << QString("Access violation at address 0{16}\\. Execution of address 0{16}");
    QTest::newRow("non-canonical address")
        << "noncanonical" << "Access violation at address " + Hex + Module + "\\. General protection fault: .*";
    QTest::newRow("division by zero") << "divide" << "Division by zero at address " + Hex + Module;
    QTest::newRow("ud2") << "ud2" << "Illegal instruction at address " + Hex + Module;
    QTest::newRow("int3") << "int3" << "Breakpoint at address " + Hex + Module;
    QTest::newRow("hlt") << "hlt" << "Privileged instruction at address " + Hex + Module;
    QTest::newRow("stack overflow")
        << "stack-overflow" << "Stack overflow at address " + Hex + Module + "\\. The call used up the stack at address "
                                   + Hex;
}

// Get Channel No. faults; the box says how, the field stays empty, the log
// has the line, and Get Module Type after it answers as usual.
void TestDriverFaults::faultInTheLibraryIsShownAndTheWindowGoesOn()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);

    const Run run = runSession("DeviceChannels:" + kind, "OpenDeviceButton,GetChannelButton,GetModuleTypeButton");
    QVERIFY2(endedWell(run), qPrintable(described(run)));

    const QStringList boxes = run.out.filter(QRegularExpression("^box: "));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(QRegularExpression("^box: " + text + "\\.?$").match(boxes.first()).hasMatch(), qPrintable(boxes.first()));
    const int afterChannels = run.out.indexOf("press: GetModuleTypeButton");
    QVERIFY2(afterChannels > 0 && run.out[afterChannels - 2] == "field ChannelNoEdit: \"\"", qPrintable(described(run)));
    QVERIFY2(run.out.contains("field ModuleTypeEdit: \"ZP\""), qPrintable(described(run)));

    QCOMPARE(run.log.filter(faultedLine("DeviceChannels(handle=4711)", text)).size(), 1);
    QCOMPARE(run.log.filter(QRegularExpression("  DeviceModuleType\\(handle=4711\\) -> 5  \\[")).size(), 1);
    QCOMPARE(run.log.filter(QRegularExpression("  CloseDevice\\(handle=4711\\) -> 0  \\[")).size(), 1);
}

// The stand-in's SerialNumber fills the buffer, then faults: the serial it
// left there is not shown.
void TestDriverFaults::faultAfterTheLibraryFilledABufferShowsNothingOfIt()
{
    const Run run = runSession("SerialNumber:null-read", "OpenDeviceButton,GetSerialNoButton,GetChannelButton");
    QVERIFY2(endedWell(run), qPrintable(described(run)));
    QCOMPARE(run.out.filter(QRegularExpression("^box: Access violation ")).size(), 1);
    QVERIFY2(!run.out.join('\n').contains("KV-C-STANDIN-7"), qPrintable(described(run)));
    QVERIFY2(run.out.contains("field ChannelNoEdit: \"12\""), qPrintable(described(run)));
    QCOMPARE(run.log.filter(QRegularExpression(" SerialNumber\\(.*\\) faulted: Access violation ")).size(), 1);
}

// strlen(NULL) inside the C library: the box says LedPanel ends, and it
// does, once the box is closed, with the code a shell gives SIGSEGV. The
// log's line is complete, once, and no call follows it.
void TestDriverFaults::faultOutsideTheLibraryEndsTheProgramAfterTheBox()
{
    const Run run = runSession("DeviceChannels:libc-read", "OpenDeviceButton,GetChannelButton,GetModuleTypeButton");
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 128 + SIGSEGV, qPrintable(described(run)));

    const QString text = "Access violation at address " + Hex + " in module 'libc\\.so\\.6'\\. Read of address "
                         "0000000000000000\\. It lies outside the driver library 'libKorvane_LEDDriver_SDK\\.so'; "
                         "LedPanel ends now, as the fault may have left a lock held";
    const QStringList boxes = run.out.filter(QRegularExpression("^box: "));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(QRegularExpression("^box: " + text + "\\.?$").match(boxes.first()).hasMatch(), qPrintable(boxes.first()));
    QVERIFY2(!run.out.contains("press: GetModuleTypeButton"), qPrintable(described(run)));

    const QRegularExpression line("^\\+\\d+ ms  DeviceChannels\\(handle=4711\\) faulted: " + text
                                  + " \\(/.*libc\\.so\\.6\\)  \\[\\d+ µs\\]$");
    QVERIFY2(run.log.size() >= 2 && line.match(run.log[run.log.size() - 2]).hasMatch(), qPrintable(described(run)));
    QCOMPARE(run.log.last(), QString());
}

// A read of address 0 in the program's own code, between two calls, is not
// the guard's: it ends the program with SIGSEGV, or in the sanitizer build
// with the sanitizer's report of it.
void TestDriverFaults::faultOfTheProgramItselfEndsItWithTheSignal()
{
    const Run run = runSession("", "OpenDeviceButton,!fault,GetChannelButton");
    QVERIFY2(run.out.contains("fault: own") && !run.out.contains("press: GetChannelButton"), qPrintable(described(run)));
    if (run.err.contains("AddressSanitizer: SEGV")) {
        QVERIFY(run.exitCode != 0);
    } else {
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QCOMPARE(run.exitCode, SIGSEGV);
    }
    QVERIFY(run.out.filter(QRegularExpression("^box: ")).isEmpty());
    QVERIFY2(run.log.filter(" faulted: ").isEmpty(), qPrintable(described(run)));
}

// Another thread faults while Store Para's call sleeps in the library: not
// the guard's either. The program ends with the signal, and the call's open
// line in the file ends with the reason first.
void TestDriverFaults::faultOnAnotherThreadDuringACallEndsTheOpenLine()
{
    const Run run = runSession("StorePara:sleep:3000", "OpenDeviceButton,!thread-fault,StoreButton");
    if (run.err.contains("AddressSanitizer: SEGV")) {
        QVERIFY(run.exitCode != 0);
    } else {
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QCOMPARE(run.exitCode, SIGSEGV);
    }
    QVERIFY2(run.log.size() >= 2
                 && QRegularExpression("^\\+\\d+ ms  StorePara\\(handle=4711\\) \\(no answer: LedPanel faulted on "
                                       "signal 11 \\(SIGSEGV\\) outside a driver call and ended\\)$")
                        .match(run.log[run.log.size() - 2])
                        .hasMatch(),
             qPrintable(described(run)));
}

// The simulator forwards DeviceChannels to maker.so, which reads address 0:
// maker.so was loaded after the program started, so the fault is the
// driver's side. The box names maker.so, the log has its path, and the next
// click is forwarded and answers, so the simulator left nothing locked. The
// trace's line of the call that faulted stays open; the next call's line
// follows it.
void TestDriverFaults::faultInARealLibraryBehindTheSimulatorNamesItAndTheWindowGoesOn()
{
    const Run run = runSession("DeviceChannels:null-read", "OpenDeviceButton,GetChannelButton,GetModuleTypeButton",
                               Library::StandInBehindTheSimulator);
    QVERIFY2(endedWell(run), qPrintable(described(run)));

    const QString text = "Access violation at address " + Hex + " in module 'maker\\.so'\\. Read of address 0{16}";
    const QStringList boxes = run.out.filter(QRegularExpression("^box: "));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(QRegularExpression("^box: " + text + "\\.?$").match(boxes.first()).hasMatch(), qPrintable(boxes.first()));
    QVERIFY2(run.out.contains("field ModuleTypeEdit: \"ZP\""), qPrintable(described(run)));

    const QRegularExpression line("^\\+\\d+ ms  DeviceChannels\\(handle=4711\\) faulted: " + text
                                  + " \\(/.*/maker\\.so\\)  \\[\\d+ µs\\]$");
    QCOMPARE(run.log.filter(line).size(), 1);
    QCOMPARE(run.log.filter(QRegularExpression("  DeviceModuleType\\(handle=4711\\) -> 5  \\[")).size(), 1);
    // Qt's words during the box may come between the open line and the next.
    const QRegularExpression openTraceLine("kvsim: real DeviceChannels\\(handle=4711\\)(?:(?!kvsim: | -> ).)*"
                                           "kvsim: real DeviceModuleType\\(handle=4711\\) -> 5\n",
                                           QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(openTraceLine.match(run.err).hasMatch(), qPrintable(run.err));
}

// The simulator loads maker.so at its first call, and maker.so's
// constructor reads address 0: the loader still holds its lock, so the box
// says LedPanel ends, and it does.
void TestDriverFaults::faultInARealLibrarysConstructorBehindTheSimulatorEndsTheProgramAfterTheBox()
{
    const Run run = runSession("load:null-read", "OpenDeviceButton,GetChannelButton",
                               Library::StandInBehindTheSimulator);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 128 + SIGSEGV, qPrintable(described(run)));
    const QStringList boxes = run.out.filter(QRegularExpression("^box: "));
    QCOMPARE(boxes.size(), 1);
    const QRegularExpression text("^box: Access violation at address " + Hex + " in module 'maker\\.so'\\. Read of "
                                  "address 0{16}\\. .*; LedPanel ends now, .*");
    QVERIFY2(text.match(boxes.first()).hasMatch(), qPrintable(boxes.first()));
    QVERIFY2(!run.out.contains("press: GetChannelButton"), qPrintable(described(run)));
}

// The stand-in's constructor reads address 0 while the program loads it,
// before any call: not the guard's, so the signal's own end, or the
// sanitizer's report.
void TestDriverFaults::faultInTheLibrarysConstructorEndsTheProgramWithTheSignal()
{
    const Run run = runSession("load:null-read", "OpenDeviceButton");
    QVERIFY2(!run.out.contains("press: OpenDeviceButton"), qPrintable(described(run)));
    if (run.err.contains("AddressSanitizer: SEGV")) {
        QVERIFY(run.exitCode != 0);
    } else {
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QCOMPARE(run.exitCode, SIGSEGV);
    }
}

QTEST_GUILESS_MAIN(TestDriverFaults)
#include "tst_driverfaults.moc"
