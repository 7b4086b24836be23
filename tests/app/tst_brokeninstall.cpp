// The built program beside a driver library it cannot use, or past one: the
// refusal on standard error and in the stop box says where it looked, what
// each file was and what to do, exit code 127; a file passed over on the way
// to a library that fits is noted on standard error and in the call log's
// header, and the program starts. Also what the binding asks of the loader:
// every symbol of the library bound at the start, none made global.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "ProgramRun.h"

class TestBrokenInstall : public QObject
{
    Q_OBJECT

private slots:
    void refusalSaysWhereItLooked_data();
    void refusalSaysWhereItLooked();
    void startsPastALibraryOfTheWrongKind();
    void driverFunctionsStayOutOfTheGlobalScope();
    void argumentsCannotForgeAHeaderLine();
};

namespace {

constexpr char Library[] = "libKorvane_LEDDriver_SDK.so";
const QString whatToDo = "  mkdir -p ~/korvane && cp /path/to/maker/libKorvane_LEDDriver_SDK.so ~/korvane/ && LD_LIBRARY_PATH=~/korvane ledpanel";

using Run = ProgramRun;

// Offscreen, in the C locale, with the window probe preloaded (and the
// libraries given after it), and nothing of the caller's but the sanitizers'
// options and the folders Qt keeps its caches in; no LD_LIBRARY_PATH unless
// a test sets one.
QProcessEnvironment probedEnvironment(const QString &alsoPreloaded = {})
{
    QProcessEnvironment environment = passedOnEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", alsoPreloaded.isEmpty() ? QString(LEDPANEL_WINDOW_PROBE)
                                                             : LEDPANEL_WINDOW_PROBE ":" + alsoPreloaded);
    return environment;
}

// A file with the ELF header of a 32-bit x86 shared library and room for
// the loader's first read: enough for the loader to judge it by its class.
bool write32BitLibrary(const QString &path)
{
    QByteArray header("\x7f" "ELF\x01\x01\x01", 7);
    header += QByteArray(9, '\0');
    header += QByteArray("\x03\x00\x03\x00\x01\x00\x00\x00", 8); // ET_DYN, EM_386, EV_CURRENT
    header += QByteArray(28, '\0');
    header += QByteArray(1024, '\0');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size();
}

enum class Layout {
    Alone,         // the program by itself
    Beside,        // a library file beside it
    ThirtyTwoBit,  // a 32-bit library beside it
    ChoiceGone     // the package's layout, its alternative's target missing
};

// The package's private folder under root, as an installed package has it
// (packaging/linux): the alternative's link leading to a library that has
// gone, the search stop, and the simulator behind them.
bool makePackageLayout(const QString &root)
{
    const QString privateFolder = root + "/lib/ledpanel";
    return QDir().mkpath(root + "/bin") && QDir().mkpath(privateFolder + "/search-stop") &&
           QDir().mkpath(privateFolder + "/simulator") && QDir().mkpath(root + "/alternatives") &&
           QFile::link(root + "/opt/" + Library, root + "/alternatives/ledpanel-driver") &&
           QFile::link(root + "/alternatives/ledpanel-driver", privateFolder + "/" + Library) &&
           QFile::link(Library, privateFolder + "/search-stop/" + Library) &&
           QFile::copy(LEDPANEL_SIMULATOR_LIBRARY, privateFolder + "/simulator/" + Library);
}

// The program's copy for the layout, or empty when it could not be made.
QString programIn(const QTemporaryDir &folder, Layout layout, const QString &library)
{
    const QString bin = layout == Layout::ChoiceGone ? folder.filePath("bin") : folder.path();
    if (layout == Layout::ChoiceGone && !makePackageLayout(folder.path()))
        return {};
    const QString program = bin + "/LedPanel";
    if (!QFile::copy(LEDPANEL_PROGRAM, program))
        return {};
    if (layout == Layout::Beside && !QFile::copy(library, bin + "/" + Library))
        return {};
    if (layout == Layout::ThirtyTwoBit && !write32BitLibrary(bin + "/" + Library))
        return {};
    return program;
}

} // namespace

void TestBrokenInstall::refusalSaysWhereItLooked_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("says");     // %1: the program's folder, %2: the test's
    QTest::addColumn<QStringList>("saysNot");

    QTest::newRow("no library")
        << Layout::Alone << QString()
        << QStringList{"libKorvane_LEDDriver_SDK.so: cannot open shared object file: No such file or directory",
                       "Where LedPanel looked for libKorvane_LEDDriver_SDK.so, in the loader's order:",
                       "  %1 (the program's RUNPATH): no libKorvane_LEDDriver_SDK.so",
                       "  the system's library cache (/etc/ld.so.cache)", whatToDo}
        << QStringList{"LD_LIBRARY_PATH):"};
    QTest::newRow("a library lacking two functions")
        << Layout::Beside << LEDPANEL_LACKING_TWO_LIBRARY
        << QStringList{"%1/libKorvane_LEDDriver_SDK.so lacks 2 of the 15 functions: KVUSB_LEDDriverRestoreDefault, "
                       "KVUSB_LEDDriverGetLoadVoltage",
                       "  %1 (the program's RUNPATH): %1/libKorvane_LEDDriver_SDK.so (ELF 64-bit, x86-64): taken",
                       whatToDo}
        << QStringList{"cache"};
    QTest::newRow("a 32-bit library")
        << Layout::ThirtyTwoBit << QString()
        << QStringList{"libKorvane_LEDDriver_SDK.so: wrong ELF class: ELFCLASS32",
                       "  %1 (the program's RUNPATH): %1/libKorvane_LEDDriver_SDK.so (ELF 32-bit, x86 (i386)), passed "
                       "over: this is a 32-bit library; LedPanel for Linux is 64-bit",
                       whatToDo}
        << QStringList();
    // Bound at the start, the library's unresolved function refuses it there;
    // bound lazily, it would end the program at the session's first call.
    QTest::newRow("a library with an unresolved function")
        << Layout::Beside << LEDPANEL_UNRESOLVED_LIBRARY
        << QStringList{"%1/libKorvane_LEDDriver_SDK.so: undefined symbol: __wrap_getenv",
                       "  %1 (the program's RUNPATH): %1/libKorvane_LEDDriver_SDK.so (ELF 64-bit, x86-64): taken"}
        << QStringList{"shown: ", "pressed: ", "symbol lookup error"};
    QTest::newRow("the package's chosen library gone")
        << Layout::ChoiceGone << QString()
        << QStringList{"  %1/../lib/ledpanel (the program's RUNPATH): %1/../lib/ledpanel/libKorvane_LEDDriver_SDK.so -> "
                       "%2/alternatives/ledpanel-driver -> %2/opt/libKorvane_LEDDriver_SDK.so, passed over: the link's "
                       "target does not exist",
                       "  %1/../lib/ledpanel/search-stop (the program's RUNPATH): "
                       "%1/../lib/ledpanel/search-stop/libKorvane_LEDDriver_SDK.so -> "
                       "%1/../lib/ledpanel/search-stop/libKorvane_LEDDriver_SDK.so: it cannot be opened (Too many levels "
                       "of symbolic links), a link that leads back to itself, as the package's search stop; the loader "
                       "searches no further in the program's RUNPATH",
                       "  the system's library cache (/etc/ld.so.cache)",
                       "The package's driver library is the alternative ledpanel-driver (%2/alternatives/ledpanel-driver), "
                       "which chooses %2/opt/libKorvane_LEDDriver_SDK.so, which does not exist.",
                       "To choose another: sudo update-alternatives --config ledpanel-driver", whatToDo}
        << QStringList{"simulator (the program's RUNPATH)", "shown: "};
}

// The text on standard error and in the stop box; exit code 127.
void TestBrokenInstall::refusalSaysWhereItLooked()
{
    QFETCH(Layout, layout);
    QFETCH(QString, library);
    QFETCH(QStringList, says);
    QFETCH(QStringList, saysNot);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = programIn(folder, layout, library);
    QVERIFY(!program.isEmpty());
    const Run run = runProgram(program, probedEnvironment(), {});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 127);

    const QString programFolder = QFileInfo(program).absolutePath();
    const QStringList errLines = run.err.split('\n');
    const QString box = "box instead of the window: \"Ledpanel\": LedPanel cannot use its driver library: ";
    QVERIFY2(run.out.contains(box), qPrintable(run.out));
    const QStringList boxLines = run.out.mid(run.out.indexOf(box) + box.size()).split('\n');
    for (QString line : says) {
        line.replace("%1", programFolder).replace("%2", folder.path());
        QVERIFY2(errLines.contains(line), qPrintable("no line \"" + line + "\" on standard error:\n" + run.err));
    }
    // The box shows the same text; past 500 characters its start and end,
    // the whole under "Show Details...": the loader's message first, the
    // command to type last, without a full stop after it.
    QCOMPARE(boxLines.first(), errLines.first());
    QVERIFY2(boxLines.contains(whatToDo), qPrintable(run.out));
    for (const QString &part : saysNot)
        QVERIFY2(!(run.out + run.err).contains(part), qPrintable(part + " in:\n" + run.out + run.err));
}

// A 32-bit library on LD_LIBRARY_PATH, the build folder's simulator behind it
// on the RUNPATH: the program starts on the simulator and says what it passed.
void TestBrokenInstall::startsPastALibraryOfTheWrongKind()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(write32BitLibrary(folder.filePath(Library)));
    const QString logFile = folder.filePath("calls.log");
    QProcessEnvironment environment = probedEnvironment();
    environment.insert("LD_LIBRARY_PATH", folder.path());
    const Run run = runProgram(LEDPANEL_PROGRAM, environment, {"--call-log=" + logFile});
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("shown: "), qPrintable(run.out));

    const QString simulator = QFileInfo(LEDPANEL_PROGRAM).absolutePath() + "/" + Library;
    const QString note = "the loader passed over " + folder.filePath(Library) +
                         " (ELF 32-bit, x86 (i386)): this is a 32-bit library; LedPanel for Linux is 64-bit; it took " +
                         simulator + " instead";
    QVERIFY2(run.err.split('\n').contains("LedPanel: " + note), qPrintable(run.err));
    const QStringList lines = linesOf(logFile);
    QVERIFY2(lines.size() > 5, qPrintable(lines.join('\n')));
    QVERIFY2(lines[3].startsWith("# driver library: " + simulator + ", ") &&
                 lines[3].endsWith(", the bundled simulator (LedPanel device simulator)"),
             qPrintable(lines[3]));
    QCOMPARE(lines[4], "# driver library search: " + note);
}

// Loaded RTLD_LOCAL, the library's functions are the program's alone: no
// library loaded after it (a Qt plugin, say) binds to them.
void TestBrokenInstall::driverFunctionsStayOutOfTheGlobalScope()
{
    const Run run = runProgram(LEDPANEL_PROGRAM, probedEnvironment(LEDPANEL_GLOBAL_SCOPE_PROBE));
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("shown: "), qPrintable(run.out));
    QVERIFY2(run.out.contains("global scope: no driver function\n"), qPrintable(run.out));
}

// The arguments go into the header as the bytes they are, a newline or a
// byte that is not UTF-8 escaped: a -title cannot add a line of its own.
void TestBrokenInstall::argumentsCannotForgeAHeaderLine()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logFile = folder.filePath("calls.log");
    const QString script = "exec \"$0\" --call-log=\"$1\" -title \"$(printf 'x\\n+1 ms  OpenDevice(index=0) -> 1\\377')\"";
    QProcess shell;
    shell.setProcessEnvironment(probedEnvironment());
    shell.start("/bin/sh", {"-c", script, LEDPANEL_PROGRAM, logFile});
    QVERIFY(shell.waitForFinished(60000));
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0, shell.readAllStandardError().constData());

    const QStringList lines = linesOf(logFile);
    QVERIFY2(lines.size() == 6, qPrintable(lines.join('\n')));
    QVERIFY2(lines[1].endsWith(" -title x\\x0a+1 ms  OpenDevice(index=0) -> 1\\xff"), qPrintable(lines[1]));
    QVERIFY2(lines[4].contains("  CloseDevice(handle=0) -> "), qPrintable(lines[4]));
}

QTEST_GUILESS_MAIN(TestBrokenInstall)
#include "tst_brokeninstall.moc"
