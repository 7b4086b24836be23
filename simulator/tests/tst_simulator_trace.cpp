// The call trace: with KVSIM_TRACE=1, one line per call on standard error
// with the arguments, the section of the record read and the result.

#include <QtTest>

#include "Probe.h"

// The expected lines are written out in full, so a change to the trace's wording, spacing or
// number format has to be made here too.
class TestSimulatorTrace : public QObject
{
    Q_OBJECT

private slots:
    void oneLinePerCall_data();
    void oneLinePerCall();
    void silentByDefault();
    void controlCharactersAreEscaped();
};

void TestSimulatorTrace::oneLinePerCall_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("lastLine");

    // Puts an open before the call under test, so that the call has handle 1 and its line is the
    // last of the two.
    auto opened = [](const QString &call) { return QStringList{"open:0", call}; };
    QTest::newRow("InitDevices") << QStringList{"init"} << "InitDevices() -> 1";
    QTest::newRow("OpenDevice") << QStringList{"open:0"} << "OpenDevice(index=0) -> 1";
    QTest::newRow("OpenDevice, no such device") << QStringList{"open:3"}
                                                << "OpenDevice(index=3) -> -1 (no device at index 3 of 1)";
    QTest::newRow("CloseDevice") << opened("close") << "CloseDevice(handle=1) -> 0";
    QTest::newRow("SerialNumber") << opened("serial:32")
                                  << "SerialNumber(handle=1, buffer=set, size=32) -> 0 serial=\"KV-SIM-0001\"";
    // With a size of 5 the trace shows five characters of the serial number, so none is given up
    // for a terminator.
    QTest::newRow("SerialNumber, cut at the size") << opened("serial:5")
                                                   << "SerialNumber(handle=1, buffer=set, size=5) -> 0 serial=\"KV-SI\"";
    QTest::newRow("DeviceChannels") << opened("channels") << "DeviceChannels(handle=1) -> 4";
    QTest::newRow("DeviceModuleType") << opened("type") << "DeviceModuleType(handle=1) -> 0";
    QTest::newRow("SetMode") << opened("mode:2:3") << "SetMode(handle=1, channel=2, mode=3) -> 0";
    // No device has been opened, so the probe passes handle 0; the call is still traced, with its
    // arguments and the reason for its -2.
    QTest::newRow("SetMode before opening") << QStringList{"mode:1:1"}
                                            << "SetMode(handle=0, channel=1, mode=1) -> -2 (handle 0 is not open)";
    QTest::newRow("SetMode, bad channel") << opened("mode:5:1")
                                          << "SetMode(handle=1, channel=5, mode=1) -> -3 (channel 5 not in 1..4)";
    QTest::newRow("SetNormalPara") << opened("normal:1:1000:10")
                                   << "SetNormalPara(handle=1, channel=1, normal={max=1000, set=10}) -> 0";
    // The upper bound in the message is the maximum passed in the same call, 1000, not a fixed
    // limit.
    QTest::newRow("SetNormalPara, set above maximum")
        << opened("normal:1:1000:1001")
        << "SetNormalPara(handle=1, channel=1, normal={max=1000, set=1001}) -> -6 "
           "(NormalCurrentSet 1001 not in 0..1000)";
    QTest::newRow("SetNormalCurrent") << opened("current:1:20")
                                      << "SetNormalCurrent(handle=1, channel=1, current=20) -> 0";
    // The call names only the channel; the maximum, the repeat count and the steps in the expected
    // line are the probe's own defaults.
    QTest::newRow("SetStrobePara") << opened("strobe:1")
                                   << "SetStrobePara(handle=1, channel=1, strobe={max=3500, repeat=1, "
                                      "profile=[200/500000, 5/500000, 0/0]}) -> 0";
    // The message names the step by its index, counted from 0. The 0/0 step is not checked against
    // the duration range, since it only ends the profile.
    QTest::newRow("SetStrobePara, negative duration")
        << opened("strobe:1:3500:1:200/-1,0/0")
        << "SetStrobePara(handle=1, channel=1, strobe={max=3500, repeat=1, profile=[200/-1, 0/0]}) -> -6 "
           "(StrobeProfile[0].Duration -1 not in 1..10000000)";
    // The fill leaves no 0/0 step anywhere, so the two limits can be told apart: the trace prints
    // 16 steps and gives up, while the check behind the -7 looks through all 128.
    QTest::newRow("SetStrobePara, no terminator shows the first 16 steps")
        << opened("strobe:1:3500:1:fill=40/10")
        << "SetStrobePara(handle=1, channel=1, strobe={max=3500, repeat=1, profile=[" +
               QStringList(16, "40/10").join(", ") +
               ", ... no 0/0 step in the first 16]}) -> -7 (StrobeProfile has no 0/0 step within 128 steps)";
    QTest::newRow("SetTriggerPara") << opened("trigger:1")
                                    << "SetTriggerPara(handle=1, channel=1, trigger={max=3500, polarity=1, "
                                       "profile=[100/200, 50/2000, 0/0]}) -> 0";
    QTest::newRow("ResetDevice") << opened("reset") << "ResetDevice(handle=1) -> 0";
    QTest::newRow("StorePara") << opened("store") << "StorePara(handle=1) -> 0";
    QTest::newRow("RestoreDefault") << opened("restore") << "RestoreDefault(handle=1) -> 0";
    QTest::newRow("GetLoadVoltage") << QStringList{"open:0", "current:3:100", "mode:3:1", "voltage:3"}
                                    << "GetLoadVoltage(handle=1, channel=3) -> 3050";
}

void TestSimulatorTrace::oneLinePerCall()
{
    QFETCH(QStringList, calls);
    QFETCH(QString, lastLine);

    const ProbeRun run = runProbe(calls, {"KVSIM_TRACE=1"});
    // Compared before the last line is looked at, so an additional note or a missing line fails
    // here even if the last line is right. The GetLoadVoltage row, for example, makes four calls
    // and needs exactly four lines.
    QCOMPARE(run.traceLines.size(), calls.size());
    QCOMPARE(run.traceLines.last(), "kvsim: " + lastLine);
}

void TestSimulatorTrace::silentByDefault()
{
    // Leaving the variable out and setting it to 0 must both mean silence. The mode call on
    // channel 9 is refused with -3, so a failing call is covered as well.
    for (const QStringList &environment : {QStringList{}, QStringList{"KVSIM_TRACE=0"}}) {
        const ProbeRun run = runProbe({"init", "open:0", "mode:9:1"}, environment);
        QCOMPARE(run.results, (QStringList{"1", "1", "-3"}));
        QCOMPARE(run.traceLines, QStringList{});
    }
}

void TestSimulatorTrace::controlCharactersAreEscaped()
{
    // The hex escape ends at "[", which is not a hex digit, so the value holds one escape byte.
    // The trace must show it as the four characters \x1b, or the terminal would obey it. The note
    // comes before the line of the init call.
    const ProbeRun run = runProbe({"init"}, {"KVSIM_TRACE=1", "KVSIM_SERIAL=A\x1b[2J"});
    QCOMPARE(run.traceLines.first(),
             "kvsim: note: KVSIM_SERIAL=\"A\\x1b[2J\" is not 1..64 printable characters without spaces; "
             "using KV-SIM-0001");
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestSimulatorTrace)
#include "tst_simulator_trace.moc"
