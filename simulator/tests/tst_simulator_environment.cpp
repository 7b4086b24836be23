// The KVSIM_* settings, each case in a child process since the library reads
// its environment once per process.

#include <QElapsedTimer>
#include <QtTest>

#include "Probe.h"

// Checks which setting values the simulated driver accepts, what it uses in place of the rest, and
// what it reports about them. A case hands runProbe a list of call strings and a list of
// environment entries, then compares the returned results, one per call, and the trace lines. Most
// cases are rows of a table run through one shared body. Invalid trace values, the delay and the
// separation of devices have bodies of their own because they check something other than one
// fallback note with tracing on.
class TestSimulatorEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void settings_data();
    void settings();
    void invalidTraceValueIsReportedEvenWithTracingOff_data();
    void invalidTraceValueIsReportedEvenWithTracingOff();
    void delayHoldsBackEveryCall();
    void devicesKeepTheirOwnSettings();
};

void TestSimulatorEnvironment::settings_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("note");  // the one fallback note expected, or none

    // A result is the call's return value, and for serial a space and the text follow it. So the
    // defaults read as one device found, handle 1, four channels, type 0, then status 0 with the
    // serial.
    const QStringList identity = {"init", "open:0", "channels", "type", "serial:32"};
    QTest::newRow("defaults") << QStringList{} << identity << QStringList{"1", "1", "4", "0", "0 KV-SIM-0001"}
                              << QString();
    // Indexes start at 0, so with three devices open:2 is the last that works and open:3 gives -1.
    // The handle is still 1 for index 2, since handles follow the order of opening and not the
    // index. The serial is the first one plus the index: 0001 + 2 = 0003.
    QTest::newRow("three devices, serials counted up")
        << QStringList{"KVSIM_DEVICES=3"} << QStringList{"init", "open:2", "serial:32", "open:3"}
        << QStringList{"3", "1", "0 KV-SIM-0003", "-1"} << QString();
    QTest::newRow("no device attached") << QStringList{"KVSIM_DEVICES=0"} << QStringList{"init", "open:0"}
                                        << QStringList{"0", "-1"} << QString();
    QTest::newRow("eight devices, the most") << QStringList{"KVSIM_DEVICES=8"} << QStringList{"init", "open:7"}
                                             << QStringList{"8", "1"} << QString();
    QTest::newRow("nine devices fall back to one")
        << QStringList{"KVSIM_DEVICES=9"} << QStringList{"init"} << QStringList{"1"}
        << "KVSIM_DEVICES=\"9\" is not an integer in 0..8; using 1";
    QTest::newRow("devices not a number") << QStringList{"KVSIM_DEVICES=two"} << QStringList{"init"}
                                          << QStringList{"1"}
                                          << "KVSIM_DEVICES=\"two\" is not an integer in 0..8; using 1";
    // Channels are numbered from 1, so 16 is the last valid one and 17 is refused with -3.
    QTest::newRow("sixteen channels, the most")
        << QStringList{"KVSIM_CHANNELS=16"} << QStringList{"open:0", "channels", "mode:16:1", "mode:17:1"}
        << QStringList{"1", "16", "0", "-3"} << QString();
    QTest::newRow("one channel") << QStringList{"KVSIM_CHANNELS=1"} << QStringList{"open:0", "mode:1:1", "mode:2:1"}
                                 << QStringList{"1", "0", "-3"} << QString();
    // Zero is a valid device count but not a valid channel count, so here it is replaced by 4 and
    // noted.
    QTest::newRow("zero channels fall back to four")
        << QStringList{"KVSIM_CHANNELS=0"} << QStringList{"open:0", "channels"} << QStringList{"1", "4"}
        << "KVSIM_CHANNELS=\"0\" is not an integer in 1..16; using 4";
    // The fallback is 4 as well, so the channel count alone would not tell a rejected "4x" from
    // one read as 4. The note makes the difference.
    QTest::newRow("channels with trailing text")
        << QStringList{"KVSIM_CHANNELS=4x"} << QStringList{"open:0", "channels"} << QStringList{"1", "4"}
        << "KVSIM_CHANNELS=\"4x\" is not an integer in 1..16; using 4";
    // A variable that is set but empty is not the same as an unset one: it draws a note, which the
    // defaults row does not. Reading the empty text as 0 would pass the range check and leave no
    // devices.
    QTest::newRow("empty device count falls back to one, not zero")
        << QStringList{"KVSIM_DEVICES="} << QStringList{"init"} << QStringList{"1"}
        << "KVSIM_DEVICES=\"\" is not an integer in 0..8; using 1";
    QTest::newRow("module type ZP") << QStringList{"KVSIM_MODULE_TYPE=5"} << QStringList{"open:0", "type"}
                                    << QStringList{"1", "5"} << QString();
    QTest::newRow("module type 6 falls back to KP")
        << QStringList{"KVSIM_MODULE_TYPE=6"} << QStringList{"open:0", "type"} << QStringList{"1", "0"}
        << "KVSIM_MODULE_TYPE=\"6\" is not an integer in 0..5; using 0";
    // The digits at the end are raised by the device index and keep their leading zero while they
    // fit: 0099 + 1 = 0100. Calls after open:1 go to the device opened last, so the second serial
    // is that of index 1.
    QTest::newRow("serial with a number counts up in its width")
        << QStringList{"KVSIM_SERIAL=LAB-0099", "KVSIM_DEVICES=2"}
        << QStringList{"open:0", "serial:32", "open:1", "serial:32"}
        << QStringList{"1", "0 LAB-0099", "2", "0 LAB-0100"} << QString();
    QTest::newRow("serial without a number gets a suffix")
        << QStringList{"KVSIM_SERIAL=BENCH", "KVSIM_DEVICES=2"} << QStringList{"open:1", "serial:32"}
        << QStringList{"1", "0 BENCH-2"} << QString();
    // Cutting is not an error: status stays 0 and the expected text fills all 32 places of the
    // buffer.
    QTest::newRow("serial longer than the buffer is cut")
        << QStringList{"KVSIM_SERIAL=" + QString(40, 'S')} << QStringList{"open:0", "serial:32"}
        << QStringList{"1", "0 " + QString(32, 'S')} << QString();
    QTest::newRow("serial with a space falls back")
        << QStringList{"KVSIM_SERIAL=A B"} << QStringList{"open:0", "serial:32"}
        << QStringList{"1", "0 KV-SIM-0001"}
        << "KVSIM_SERIAL=\"A B\" is not 1..64 printable characters without spaces; using KV-SIM-0001";
    // The buffer of 80 is larger than the longest serial, so a shortened result here could not
    // come from the buffer.
    QTest::newRow("serial of 64 characters, the longest")
        << QStringList{"KVSIM_SERIAL=" + QString(64, 'S')} << QStringList{"open:0", "serial:80"}
        << QStringList{"1", "0 " + QString(64, 'S')} << QString();
    QTest::newRow("serial of 65 characters falls back")
        << QStringList{"KVSIM_SERIAL=" + QString(65, 'S')} << QStringList{"open:0", "serial:80"}
        << QStringList{"1", "0 KV-SIM-0001"}
        << "KVSIM_SERIAL=\"" + QString(65, 'S') + "\" is not 1..64 printable characters without spaces; using KV-SIM-0001";
    QTest::newRow("empty serial falls back")
        << QStringList{"KVSIM_SERIAL="} << QStringList{"open:0", "serial:32"} << QStringList{"1", "0 KV-SIM-0001"}
        << "KVSIM_SERIAL=\"\" is not 1..64 printable characters without spaces; using KV-SIM-0001";
    // 63 letters and a 9 make exactly 64 characters. Index 2 turns 9 into 11, one digit more, so
    // one letter is dropped: 62 + 2 = 64.
    const QString longest = QString(63, 'S') + '9';
    QTest::newRow("a counted-up serial keeps to 64 characters")
        << QStringList{"KVSIM_SERIAL=" + longest, "KVSIM_DEVICES=3"}
        << QStringList{"open:0", "serial:80", "open:2", "serial:80"}
        << QStringList{"1", "0 " + longest, "2", "0 " + QString(62, 'S') + "11"} << QString();
    // The suffix is the index plus one, here 7 + 1 = 8. Its two characters replace the last two
    // letters, so the number that tells devices apart survives the limit.
    QTest::newRow("a suffixed serial keeps to 64 characters")
        << QStringList{"KVSIM_SERIAL=" + QString(64, 'S'), "KVSIM_DEVICES=8"} << QStringList{"open:7", "serial:80"}
        << QStringList{"1", "0 " + QString(62, 'S') + "-8"} << QString();
    QTest::newRow("empty store file is none")
        << QStringList{"KVSIM_STORE_FILE="} << QStringList{"open:0", "store"} << QStringList{"1", "0"}
        << "KVSIM_STORE_FILE=\"\" is not a path; using none";
    // The simulator's own serial in the result shows that an empty path does not switch to
    // pass-through.
    QTest::newRow("empty real library is none, the simulated devices")
        << QStringList{"KVSIM_REAL_LIBRARY="} << QStringList{"open:0", "serial:32"}
        << QStringList{"1", "0 KV-SIM-0001"} << "KVSIM_REAL_LIBRARY=\"\" is not a path; using none";
    QTest::newRow("negative delay falls back to none")
        << QStringList{"KVSIM_DELAY_MS=-5"} << QStringList{"init"} << QStringList{"1"}
        << "KVSIM_DELAY_MS=\"-5\" is not an integer in 0..10000; using 0";
}

void TestSimulatorEnvironment::settings()
{
    // QFETCH looks columns up by name and type, so these four must match the addColumn calls of
    // the data function.
    QFETCH(QStringList, environment);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, results);
    QFETCH(QString, note);

    // Tracing is turned on here for all rows, so a row must not set KVSIM_TRACE itself.
    const ProbeRun run = runProbe(calls, environment + QStringList{"KVSIM_TRACE=1"});
    QCOMPARE(run.results, results);
    const QStringList notes = run.traceLines.filter("kvsim: note: ");
    // The whole list is compared, so an additional note fails a row just as an absent one does.
    QCOMPARE(notes, note.isEmpty() ? QStringList{} : QStringList{"kvsim: note: " + note});
    // Besides the notes there must be exactly one trace line per call. The defaults row, with five
    // calls and no note, expects five lines.
    QCOMPARE(run.traceLines.size(), notes.size() + calls.size());
}

void TestSimulatorEnvironment::invalidTraceValueIsReportedEvenWithTracingOff_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("a word") << "yes";
    QTest::newRow("empty") << "";
    // The trailing space matters: the value must be exactly 0 or 1, with no trimming.
    QTest::newRow("with a space") << "1 ";
}

void TestSimulatorEnvironment::invalidTraceValueIsReportedEvenWithTracingOff()
{
    QFETCH(QString, value);
    const ProbeRun run = runProbe({"init", "open:0"}, {"KVSIM_TRACE=" + value});
    QCOMPARE(run.results, (QStringList{"1", "1"}));
    // The note must be the only line. Two calls were made, and their absence from the trace shows
    // that the fallback 0 took effect.
    QCOMPARE(run.traceLines, QStringList{"kvsim: note: KVSIM_TRACE=\"" + value + "\" is not 0 or 1; using 0"});
}

// A lower bound only: the delay must be there, however slow the machine.
void TestSimulatorEnvironment::delayHoldsBackEveryCall()
{
    QElapsedTimer timer;
    timer.start();
    // Three calls at 200 ms each give the 600 ms checked below.
    const ProbeRun run = runProbe({"init", "open:0", "channels"}, {"KVSIM_DELAY_MS=200"});
    QVERIFY(timer.elapsed() >= 600);
    QCOMPARE(run.results, (QStringList{"1", "1", "4"}));
}

// Sets up and stores device 0, then works on device 1 and returns to the first with handle:1.
// Device 1 reads 0 V before it is set, so nothing carried over from device 0. Device 0 still reads
// 3650 after the other was set to 200 and restored, and again after its own reset, which must
// bring back what it stored.
void TestSimulatorEnvironment::devicesKeepTheirOwnSettings()
{
    const ProbeRun run = runProbe({"open:0", "current:1:500", "mode:1:1", "store", "open:1", "voltage:1",
                                   "current:1:200", "mode:1:1", "restore", "handle:1", "voltage:1", "reset",
                                   "voltage:1"},
                                  {"KVSIM_DEVICES=2"});
    QCOMPARE(run.results,
             (QStringList{"1", "0", "0", "0", "2", "0", "0", "0", "0", "1", "3650", "0", "3650"}));
}

// The guiless main runs the slots under a QCoreApplication, so no display is needed. The moc
// include below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSimulatorEnvironment)
#include "tst_simulator_environment.moc"
