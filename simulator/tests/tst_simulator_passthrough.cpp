// Pass-through: with KVSIM_REAL_LIBRARY naming another build of the driver
// library, every call goes there unchanged and its answers come back
// unchanged. The stand-in is a fixed device of six channels, module type 3,
// serial KV-REAL-0042, unlike anything the simulator is configured as here.

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "Probe.h"

namespace {

const QStringList EveryCall = {"init",    "open:0",  "serial:32", "channels",  "type",
                               "mode:6:1", "normal:6:1000:500", "current:6:400", "strobe:6", "trigger:6",
                               "reset",   "store",   "restore",   "voltage:6", "close"};

}

// Runs the probe with calls forwarded to another library and compares results and trace with what
// that library is known to answer. The successful cases rely on answers the simulator would not
// give itself. The failing ones expect -9 from the calls and a single note with the reason. Two
// further cases cover a library that crashes during a call and a path given as a bare file name.
class TestSimulatorPassThrough : public QObject
{
    Q_OBJECT

private slots:
    void forwardsEveryCallAndItsAnswer();
    void traceShowsWhatTheRealDeviceAnswered();
    void unusableLibraryFailsEveryCall_data();
    void unusableLibraryFailsEveryCall();
    void traceKeepsTheCallThatCrashedTheRealLibrary();
    void nameWithoutAFolderIsAFileInTheCurrentFolder();
};

void TestSimulatorPassThrough::forwardsEveryCallAndItsAnswer()
{
    const QStringList environment = {"KVSIM_REAL_LIBRARY=" KVSIM_REAL_STANDIN, "KVSIM_CHANNELS=2",
                                     "KVSIM_SERIAL=LOCAL-1"};
    QCOMPARE(runProbe(EveryCall, environment).results,
             (QStringList{"1", "1", "0 KV-REAL-0042", "6", "3", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
    // The second run checks a reading and a refusal: 3500 once current and mode are set, and -5
    // for mode 9, which must come back as the library gave it.
    QCOMPARE(runProbe({"open:0", "current:6:400", "mode:6:1", "voltage:6", "mode:6:9"}, environment).results,
             (QStringList{"1", "0", "0", "3500", "-5"}));
}

void TestSimulatorPassThrough::traceShowsWhatTheRealDeviceAnswered()
{
    const ProbeRun run = runProbe({"open:0", "serial:32", "mode:7:1"},
                                  {"KVSIM_REAL_LIBRARY=" KVSIM_REAL_STANDIN, "KVSIM_TRACE=1"});
    // One note and three calls make four lines. The refused channel 7 is traced with its -3 like a
    // call that succeeded.
    QCOMPARE(run.traceLines,
             (QStringList{"kvsim: note: passing every call to \"" KVSIM_REAL_STANDIN "\"",
                          "kvsim: real OpenDevice(index=0) -> 1",
                          "kvsim: real SerialNumber(handle=1, buffer=set, size=32) -> 0 serial=\"KV-REAL-0042\"",
                          "kvsim: real SetMode(handle=1, channel=7, mode=1) -> -3"}));
}

void TestSimulatorPassThrough::unusableLibraryFailsEveryCall_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("reason");

    // The reason stops after the colon because the loader's own message follows, and its wording
    // depends on the system.
    QTest::newRow("missing file") << "missing/Korvane_LEDDriver_SDK.so" << "cannot load \"missing/Korvane_LEDDriver_SDK.so\": ";
    QTest::newRow("lacks a function") << KVSIM_INCOMPLETE << "\"" KVSIM_INCOMPLETE "\" lacks KVUSB_LEDDriverGetLoadVoltage";
    QTest::newRow("this very library") << KVSIM_LIBRARY << "\"" KVSIM_LIBRARY "\" is this library itself, not the maker's";
    // The word copy is a marker that the test body replaces with a real path. That path is known
    // only at run time, so the reason leaves it out. A copy has a different path, so comparing
    // paths would not recognise it.
    QTest::newRow("a copy of this library") << "copy" << "is this library itself, not the maker's";
}

void TestSimulatorPassThrough::unusableLibraryFailsEveryCall()
{
    QFETCH(QString, library);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // QFETCH made a local variable, so assigning to it leaves the table row as it was. The
    // temporary folder lasts until the function returns, which keeps the copied file in place
    // during the run.
    if (library == "copy") {
        library = dir.filePath("Korvane_LEDDriver_SDK.so");
        QVERIFY(QFile::copy(KVSIM_LIBRARY, library));
    }
    const ProbeRun run = runProbe(EveryCall, {"KVSIM_REAL_LIBRARY=" + library, "KVSIM_TRACE=1"});

    QCOMPARE(run.results.size(), EveryCall.size());
    // Only the first word is compared, since a serial result carries text after its status.
    for (const QString &result : run.results)
        QCOMPARE(result.section(' ', 0, 0), "-9");
    const QStringList notes = run.traceLines.filter("kvsim: note: pass-through unavailable: ");
    // Fifteen calls fail, yet the reason is reported once.
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(reason), qPrintable(notes.first()));
    QVERIFY(notes.first().endsWith("; every call returns -9"));
    // A copy of this library traces its own answer in the middle of the
    // line of the call it answers.
    QCOMPARE(run.traceLines.filter("real StorePara(handle=-9) -> -9").size(), 1);
}

// The C stand-in reads through a null pointer in DeviceChannels when asked.
void TestSimulatorPassThrough::traceKeepsTheCallThatCrashedTheRealLibrary()
{
    // The environment entry names the function that is to crash. Opening succeeds first, and type
    // is listed after channels to show that nothing runs past the crash.
    const ProbeRun run = runProbe({"open:0", "channels", "type"},
                                  {"KVSIM_REAL_LIBRARY=" KVSIM_C_STANDIN, "KVSIM_TRACE=1",
                                   "KVUSB_STANDIN_FAULT=DeviceChannels"});
    QVERIFY(!run.endedWell);
    QCOMPARE(run.results, QStringList{"4711"});
    // The line of the call that crashed has no result. A sanitizer build
    // writes its report of the crash after it, on the same line.
    const QStringList lines = run.traceLines.filter(QRegularExpression("^kvsim: real "));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], "kvsim: real OpenDevice(index=0) -> 4711");
    // The name and arguments have to be written before the call is forwarded, as nothing can be
    // added once the process has died. Written afterwards, the line would be lost and the trace
    // would end at OpenDevice.
    QVERIFY2(lines[1].startsWith("kvsim: real DeviceChannels(handle=4711)") && !lines[1].contains(" -> "),
             qPrintable(lines[1]));
}

// The system loader looks up a name without a slash in its library paths, not in the current
// folder, so the name has to be given a "./" first. The first run starts the probe in the folder
// that holds the file and must succeed.
void TestSimulatorPassThrough::nameWithoutAFolderIsAFileInTheCurrentFolder()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(KVSIM_REAL_STANDIN, dir.filePath("real.so")));
    const ProbeRun run = runProbe({"open:0", "serial:32"}, {"KVSIM_REAL_LIBRARY=real.so", "KVSIM_TRACE=1"}, dir.path());
    QCOMPARE(run.results, (QStringList{"1", "0 KV-REAL-0042"}));
    QCOMPARE(run.traceLines.first(), "kvsim: note: passing every call to \"real.so\"");

    // The same name from another folder must fail. The message shows the path actually tried,
    // "./real.so", while the note of the successful run shows the name as it was set.
    const ProbeRun elsewhere = runProbe({"open:0"}, {"KVSIM_REAL_LIBRARY=real.so", "KVSIM_TRACE=1"});
    QCOMPARE(elsewhere.results, QStringList{"-9"});
    QVERIFY2(elsewhere.traceLines.first().contains("cannot load \"./real.so\""), qPrintable(elsewhere.traceLines.first()));
}

QTEST_GUILESS_MAIN(TestSimulatorPassThrough)
#include "tst_simulator_passthrough.moc"
