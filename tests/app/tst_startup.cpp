// Starts the built program itself, on the bundled simulator, and sees it show
// its window and end by "OK"; and sees it refuse to start without a complete
// driver library beside it, and run a session beside a library that has the
// 15 functions and nothing else, as the maker's.

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "ProgramRun.h"

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void showsItsWindowAndEndsOnOk();
    void sessionOfEveryButtonEndsCleanly();
    void runsASessionBesideALibraryOfOnlyTheFifteenFunctions();
    void callLogNamesTheLibraryThatAnswered_data();
    void callLogNamesTheLibraryThatAnswered();
    void commandLineAnswersWithoutADisplay_data();
    void commandLineAnswersWithoutADisplay();
    void marksEveryStartupPhaseInOrder();
    void callersSettingsDoNotReachTheProgram_data();
    void callersSettingsDoNotReachTheProgram();
    void refusesToStartWithoutACompleteLibrary_data();
    void refusesToStartWithoutACompleteLibrary();
};

namespace {

using Run = ProgramRun;

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = passedOnEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Offscreen, with the window probe preloaded, which presses OK once the
// window shows, after the session named (WindowProbe.cpp) if one is.
QProcessEnvironment probedEnvironment(const QString &session = {})
{
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("LD_PRELOAD", LEDPANEL_WINDOW_PROBE);
    if (!session.isEmpty())
        environment.insert("LEDPANEL_PROBE_SESSION", session);
    return environment;
}

// A copy of the program in its own folder with the C stand-in beside it as
// the driver library.
QString programBesideTheStandIn(const QTemporaryDir &folder)
{
    const QString program = folder.filePath("LedPanel");
    if (!QFile::copy(LEDPANEL_PROGRAM, program) ||
        !QFile::copy(LEDPANEL_STANDIN_LIBRARY, folder.filePath("libKorvane_LEDDriver_SDK.so")))
        return {};
    return program;
}

} // namespace

void TestStartup::showsItsWindowAndEndsOnOk()
{
    QProcessEnvironment environment = probedEnvironment();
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
    QProcessEnvironment environment = probedEnvironment("1");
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
    const QString program = programBesideTheStandIn(folder);
    QVERIFY(!program.isEmpty());
    const QString callsFile = folder.filePath("calls");

    QProcessEnvironment environment = probedEnvironment("short");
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

void TestStartup::callLogNamesTheLibraryThatAnswered_data()
{
    QTest::addColumn<bool>("besideTheStandIn");
    QTest::addColumn<QString>("which");

    QTest::newRow("the bundled simulator") << false << ", the bundled simulator (LedPanel device simulator)";
    QTest::newRow("the C stand-in") << true << ", not the bundled simulator";
}

// The log's header says which library file answered, from the file itself.
void TestStartup::callLogNamesTheLibraryThatAnswered()
{
    QFETCH(bool, besideTheStandIn);
    QFETCH(QString, which);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = besideTheStandIn ? programBesideTheStandIn(folder) : QString(LEDPANEL_PROGRAM);
    QVERIFY(!program.isEmpty());
    const QString library = QFileInfo(program).absolutePath() + "/libKorvane_LEDDriver_SDK.so";
    const QString logFile = folder.filePath("calls.log");
    QProcessEnvironment environment = probedEnvironment();
    // With the log window open too: OK still ends the program.
    const Run run = runProgram(program, environment, {"--call-log", "--call-log=" + logFile});
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));

    const QStringList lines = linesOf(logFile);
    QVERIFY2(lines.size() == 6, qPrintable(lines.join('\n')));
    QVERIFY2(lines[0].startsWith("# LedPanel " LEDPANEL_VERSION " call log, started "), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(": " + program + " --call-log --call-log=" + logFile), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(", 64-bit program"), qPrintable(lines[2]));
    const QRegularExpression libraryLine("^# driver library: " + QRegularExpression::escape(library) +
                                         ", \\d+ bytes, modified \\d{4}-\\d\\d-\\d\\dT.*" +
                                         QRegularExpression::escape(which) + "$");
    QVERIFY2(libraryLine.match(lines[3]).hasMatch(), qPrintable(lines[3]));
    QVERIFY2(lines[4].contains("  CloseDevice(handle=0) -> "), qPrintable(lines[4]));
    QCOMPARE(lines[5], QString());
}

void TestStartup::commandLineAnswersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = "LedPanel " LEDPANEL_VERSION "\n";
    const QString usage = "Usage: LedPanel [OPTION...] [Qt option...]\n";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h after a Qt option") << QStringList{"-style", "fusion", "-h"} << 0 << usage << "";
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << 2 << "" << "LedPanel: unknown option --bogus\n";
    QTest::newRow("a bare argument") << QStringList{"notes.txt"} << 2 << ""
                                     << "LedPanel: unexpected argument notes.txt\n";
    QTest::newRow("a Qt option without its value") << QStringList{"-platform"} << 2 << ""
                                                   << "LedPanel: option -platform needs a value\n";
    QTest::newRow("--call-log= without a file") << QStringList{"--call-log="} << 2 << ""
                                                << "LedPanel: --call-log= needs a file name\n";
    QTest::newRow("-platform=NAME, which Qt would ignore") << QStringList{"-platform=offscreen"} << 2 << ""
        << "LedPanel: Qt reads no \"=\" in -platform; write -platform offscreen\n";
    QTest::newRow("an empty argument") << QStringList{""} << 2 << "" << "LedPanel: unexpected empty argument\n";
    QTest::newRow("two call log files") << QStringList{"--call-log=a.log", "--call-log=b.log"} << 2 << ""
        << "LedPanel: --call-log=FILE is given twice (\"a.log\", then \"b.log\"); give one file\n";
    QTest::newRow("a call log file that cannot be made")
        << QStringList{"--call-log=/nonexistent-folder/calls.log"} << 2 << ""
        << "LedPanel: cannot write the call log to /nonexistent-folder/calls.log: ";
}

// Answered before the application object exists: no display is needed, and
// a usage error shows the usage on standard error.
void TestStartup::commandLineAnswersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Run run = runProgram(LEDPANEL_PROGRAM, passedOnEnvironment(), arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), qPrintable(run.out));
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), qPrintable(run.err));
    // A usage error shows the usage after what was wrong; a file that cannot
    // be written is no usage error.
    const bool usageError = exitCode == 2 && !err.contains("cannot write");
    QCOMPARE(run.err.contains("\nUsage: LedPanel"), usageError);
}

// The benchmark splits the time to the first window by these marks; one lost
// or out of order would put one phase's time into another's.
void TestStartup::marksEveryStartupPhaseInOrder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString marksFile = folder.filePath("marks");
    QProcessEnvironment environment = probedEnvironment();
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

void TestStartup::callersSettingsDoNotReachTheProgram_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("leakShows");

    // A value "%1" stands for a file in the test's folder: the program would
    // make it if the setting reached it.
    QTest::newRow("the simulator's memory file") << QByteArray("KVSIM_STORE_FILE") << "%1" << "";
    QTest::newRow("the simulator's trace") << QByteArray("KVSIM_TRACE") << "1" << "kvsim: ";
    QTest::newRow("the simulator's serial") << QByteArray("KVSIM_SERIAL") << "CALLERS-SERIAL" << "CALLERS-SERIAL";
    QTest::newRow("the start-up marks file") << QByteArray("LEDPANEL_STARTUP_MARKS") << "%1" << "";
}

// A setting in the environment of whoever runs the tests does not reach the
// program: the session of every button presses Store Para, which would write
// the memory file, and the call log shows the serial the simulator answered.
void TestStartup::callersSettingsDoNotReachTheProgram()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, value);
    QFETCH(QString, leakShows);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString leakFile = folder.filePath("made-by-the-program");
    const bool wasSet = qEnvironmentVariableIsSet(name.constData());
    const QByteArray before = qgetenv(name.constData());
    qputenv(name.constData(), value.replace(QLatin1String("%1"), leakFile).toLocal8Bit());
    const auto restore = qScopeGuard([&] { wasSet ? qputenv(name.constData(), before) : qunsetenv(name.constData()); });

    const QString logFile = folder.filePath("calls.log");
    const Run run = runProgram(LEDPANEL_PROGRAM, probedEnvironment("1"), {"--call-log=" + logFile});
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));
    const QString log = linesOf(logFile).join('\n');
    QVERIFY2(log.contains("  StorePara(handle=1) -> 0  ["), qPrintable(log));
    QVERIFY2(!QFile::exists(leakFile), qPrintable(name + " reached the program: it made " + leakFile));
    if (!leakShows.isEmpty())
        QVERIFY2(!(run.err + log).contains(leakShows), qPrintable(name + " reached the program:\n" + run.err + log));
}

void TestStartup::refusesToStartWithoutACompleteLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("loaderSays");
    QTest::addColumn<QStringList>("arguments");

    const QString noLibrary = "libKorvane_LEDDriver_SDK.so: cannot open shared object file: No such file or directory";
    QTest::newRow("no library beside the program") << "" << true << noLibrary << QStringList();
    QTest::newRow("a library lacking one function")
        << LEDPANEL_INCOMPLETE_LIBRARY << true << "undefined symbol: KVUSB_LEDDriverGetLoadVoltage" << QStringList();
    QTest::newRow("a library needing a library that is not there")
        << LEDPANEL_STANDIN_NEEDING_A_LIBRARY << true
        << "libstandin_dependency.so: cannot open shared object file: No such file or directory" << QStringList();
    QTest::newRow("no library, and no display for the box") << "" << false << noLibrary << QStringList();
    // With arguments the environment names no platform: the display is
    // the arguments' to give.
    QTest::newRow("no library, the platform given on the command line")
        << "" << true << noLibrary << QStringList{"-platform", "offscreen"};
    QTest::newRow("no library, a platform theme names no display")
        << "" << false << noLibrary << QStringList{"-platformtheme", "gtk3", "-title", "platform"};
}

// The loader's text on standard error word for word and, where a display
// can be opened, in the stop box, which Enter closes; exit code 127.
void TestStartup::refusesToStartWithoutACompleteLibrary()
{
    QFETCH(QString, library);
    QFETCH(bool, display);
    QFETCH(QString, loaderSays);
    QFETCH(QStringList, arguments);

    // A copy of the program finds its driver library only beside itself.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath("LedPanel");
    QVERIFY(QFile::copy(LEDPANEL_PROGRAM, program));
    if (!library.isEmpty())
        QVERIFY(QFile::copy(library, folder.filePath("libKorvane_LEDDriver_SDK.so")));

    QProcessEnvironment environment = probedEnvironment();
    if (!display || !arguments.isEmpty())
        environment.remove("QT_QPA_PLATFORM");
    const Run run = runProgram(program, environment, arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 127);
    QVERIFY2(run.err.contains(loaderSays), qPrintable(run.err));
    const QString box = "box instead of the window: \"Ledpanel\": LedPanel cannot use its driver library: ";
    if (display) {
        QVERIFY2(run.out.contains(box), qPrintable(run.out));
        QVERIFY2(run.out.contains(loaderSays), qPrintable(run.out));
    } else {
        QVERIFY2(!run.out.contains(box), qPrintable(run.out));
    }
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
