// Pass-through: with KVSIM_REAL_LIBRARY naming another build of the driver
// library, every call goes there unchanged and its answers come back
// unchanged. The stand-in is a fixed device of six channels, module type 3,
// serial KV-REAL-0042, unlike anything the simulator is configured as here.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "Probe.h"

namespace {

const QStringList EveryCall = {"init",    "open:0",  "serial:32", "channels",  "type",
                               "mode:6:1", "normal:6:1000:500", "current:6:400", "strobe:6", "trigger:6",
                               "reset",   "store",   "restore",   "voltage:6", "close"};

}

class TestSimulatorPassThrough : public QObject
{
    Q_OBJECT

private slots:
    void forwardsEveryCallAndItsAnswer();
    void traceShowsWhatTheRealDeviceAnswered();
    void unusableLibraryFailsEveryCall_data();
    void unusableLibraryFailsEveryCall();
};

void TestSimulatorPassThrough::forwardsEveryCallAndItsAnswer()
{
    const QStringList environment = {"KVSIM_REAL_LIBRARY=" KVSIM_REAL_STANDIN, "KVSIM_CHANNELS=2",
                                     "KVSIM_SERIAL=LOCAL-1"};
    QCOMPARE(runProbe(EveryCall, environment).results,
             (QStringList{"1", "1", "0 KV-REAL-0042", "6", "3", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
    QCOMPARE(runProbe({"open:0", "current:6:400", "mode:6:1", "voltage:6", "mode:6:9"}, environment).results,
             (QStringList{"1", "0", "0", "3500", "-5"}));
}

void TestSimulatorPassThrough::traceShowsWhatTheRealDeviceAnswered()
{
    const ProbeRun run = runProbe({"open:0", "serial:32", "mode:7:1"},
                                  {"KVSIM_REAL_LIBRARY=" KVSIM_REAL_STANDIN, "KVSIM_TRACE=1"});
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

    QTest::newRow("missing file") << "missing/Korvane_LEDDriver_SDK.so" << "cannot load \"missing/Korvane_LEDDriver_SDK.so\": ";
    QTest::newRow("lacks a function") << KVSIM_INCOMPLETE << "\"" KVSIM_INCOMPLETE "\" lacks KVUSB_LEDDriverGetLoadVoltage";
    QTest::newRow("this very library") << KVSIM_LIBRARY << "\"" KVSIM_LIBRARY "\" is this library itself, not the maker's";
    QTest::newRow("a copy of this library") << "copy" << "is this library itself, not the maker's";
}

void TestSimulatorPassThrough::unusableLibraryFailsEveryCall()
{
    QFETCH(QString, library);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    if (library == "copy") {
        library = dir.filePath("Korvane_LEDDriver_SDK.so");
        QVERIFY(QFile::copy(KVSIM_LIBRARY, library));
    }
    const ProbeRun run = runProbe(EveryCall, {"KVSIM_REAL_LIBRARY=" + library, "KVSIM_TRACE=1"});

    QCOMPARE(run.results.size(), EveryCall.size());
    for (const QString &result : run.results)
        QCOMPARE(result.section(' ', 0, 0), "-9");
    const QStringList notes = run.traceLines.filter("kvsim: note: pass-through unavailable: ");
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(reason), qPrintable(notes.first()));
    QVERIFY(notes.first().endsWith("; every call returns -9"));
    QVERIFY(run.traceLines.contains("kvsim: real StorePara(handle=-9) -> -9"));
}

QTEST_GUILESS_MAIN(TestSimulatorPassThrough)
#include "tst_simulator_passthrough.moc"
