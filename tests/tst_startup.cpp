// Starts the built program itself, on the bundled simulator, and sees it show
// its window and end by "OK"; and sees it refuse to start without a complete
// driver library beside it, and run a session beside a library that has the
// 15 functions and nothing else, as the maker's.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void showsItsWindowAndEndsOnOk();
    void sessionOfEveryButtonEndsCleanly();
    void runsASessionBesideALibraryOfOnlyTheFifteenFunctions();
    void marksEveryStartupPhaseInOrder();
    void refusesToStartWithoutACompleteLibrary_data();
    void refusesToStartWithoutACompleteLibrary();
};

namespace {

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

Run runProgram(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end within 60 s");
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

} // namespace

void TestStartup::showsItsWindowAndEndsOnOk()
{
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("LD_PRELOAD", LEDPANEL_WINDOW_PROBE);
    const Run run = runProgram(LEDPANEL_PROGRAM, environment);

    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("shown: caption \"Form1\", application \"Ledpanel\", frame 199,118 561x460"),
             qPrintable(run.out + run.err));
    // The icon comes from pixels compiled in, not from image files, which
    // would load every image format plugin before the window shows.
    QVERIFY2(run.out.contains("before the first show: image plugins none"), qPrintable(run.out));
    // The window has no icon of its own and shows the application's.
    QVERIFY2(run.out.contains("identity: icon 16x16 24x24 32x32 48x48 64x64, "
                              "desktop entry \"ledpanel\""),
             qPrintable(run.out));
}

// In the sanitizer build this is the leak check: LeakSanitizer ends the
// program with a non-zero code if the session leaked.
void TestStartup::sessionOfEveryButtonEndsCleanly()
{
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("LD_PRELOAD", LEDPANEL_WINDOW_PROBE);
    environment.insert("LEDPANEL_PROBE_SESSION", "1");
    environment.insert("KVSIM_TRACE", "1");
    const Run run = runProgram(LEDPANEL_PROGRAM, environment);

    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(run.out.count("pressed: "), 14);
    // The simulator's trace: one line per call, none for the bad channel.
    QCOMPARE(run.err.count("kvsim: "), 15);
    QVERIFY2(run.err.contains("kvsim: SetNormalPara(handle=1, channel=1, normal={max=1000, set=10}) -> 0"),
             qPrintable(run.err));
    QVERIFY2(run.err.contains("kvsim: CloseDevice(handle=1) -> 0"), qPrintable(run.err));
    QVERIFY2(run.out.contains("closed box: Ledpanel"), qPrintable(run.out));
    QVERIFY2(run.out.contains("shown: caption \"Form1\""), qPrintable(run.out));
}

// The C stand-in has the 15 functions and nothing else, as the maker's
// library: the program must start beside it, its answers must reach the
// window, and the handle Open returned must reach the later calls.
void TestStartup::runsASessionBesideALibraryOfOnlyTheFifteenFunctions()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath("LedPanel");
    QVERIFY(QFile::copy(LEDPANEL_PROGRAM, program));
    QVERIFY(QFile::copy(LEDPANEL_STANDIN_LIBRARY, folder.filePath("libKorvane_LEDDriver_SDK.so")));
    const QString callsFile = folder.filePath("calls");

    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("LD_PRELOAD", LEDPANEL_WINDOW_PROBE);
    environment.insert("LEDPANEL_PROBE_SESSION", "short");
    environment.insert("KVUSB_STANDIN_CALLS", callsFile);
    const Run run = runProgram(program, environment);

    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains("field SerialNoEdit: \"KV-C-STANDIN-7\""), qPrintable(run.out));
    QVERIFY2(run.out.contains("field ChannelNoEdit: \"12\""), qPrintable(run.out));
    QFile calls(callsFile);
    QVERIFY(calls.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromLatin1(calls.readAll()).split('\n', Qt::SkipEmptyParts),
             QStringList({"OpenDevice(index=0) -> 4711",
                          "SerialNumber(handle=4711, size=32) -> 0",
                          "DeviceChannels(handle=4711) -> 12",
                          "SetMode(handle=4711, channel=1, mode=0) -> 0",
                          "SetNormalPara(handle=4711, channel=1, normal={max=1000, set=10}) -> 0",
                          "SetNormalCurrent(handle=4711, channel=1, current=10) -> 0",
                          "CloseDevice(handle=4711) -> 0"}));
}

// The benchmark splits the time to the first window by these marks; one lost
// or out of order would put one phase's time into another's.
void TestStartup::marksEveryStartupPhaseInOrder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString marksFile = folder.filePath("marks");
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("LD_PRELOAD", LEDPANEL_WINDOW_PROBE);
    environment.insert("LEDPANEL_STARTUP_MARKS", marksFile);
    const Run run = runProgram(LEDPANEL_PROGRAM, environment);
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));

    QFile marks(marksFile);
    QVERIFY(marks.open(QIODevice::ReadOnly));
    QStringList names;
    qint64 previous = 0;
    for (const QByteArray &line : marks.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        QCOMPARE(fields.size(), 2);
        names << QString::fromLatin1(fields[0]);
        const qint64 nanoseconds = fields[1].toLongLong();
        QVERIFY2(nanoseconds >= previous, line.constData());
        previous = nanoseconds;
    }
    QCOMPARE(names, QStringList({"main", "application", "identity", "form", "formfont"}));
}

void TestStartup::refusesToStartWithoutACompleteLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("loaderSays");

    QTest::newRow("no library beside the program") << "" << "libKorvane_LEDDriver_SDK.so";
    QTest::newRow("a library lacking one function")
        << LEDPANEL_INCOMPLETE_LIBRARY << "undefined symbol: KVUSB_LEDDriverGetLoadVoltage";
}

void TestStartup::refusesToStartWithoutACompleteLibrary()
{
    QFETCH(QString, library);
    QFETCH(QString, loaderSays);

    // A copy of the program finds its driver library only beside itself.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath("LedPanel");
    QVERIFY(QFile::copy(LEDPANEL_PROGRAM, program));
    if (!library.isEmpty())
        QVERIFY(QFile::copy(library, folder.filePath("libKorvane_LEDDriver_SDK.so")));

    const Run run = runProgram(program, offscreenEnvironment());
    QVERIFY(run.exitStatus != QProcess::NormalExit || run.exitCode != 0);
    QVERIFY2(run.err.contains(loaderSays), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
