// The command line, read before the application object exists: LedPanel's
// own options, Qt's passed on with their values, anything else refused.
// Arguments are bytes, as the system gives them.

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "CallLog.h"
#include "CommandLine.h"

// Feeds argument lists to parseCommandLine() and compares the resulting CommandLine with a table
// of expected values. Each _data() slot fills the rows for the test slot of the same name, which
// QtTest runs once per row; the Action type is declared as a metatype so that it can be a column.
// Parsed turns a row's bytes into the argc and argv that the parser takes. Beyond the parse, one
// test follows a file name through CallLog to the file system, and on Windows another checks how a
// UTF-16 command line is split into UTF-8 arguments.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The parse of "LedPanel" and these arguments; the bytes stay alive as long
// as the parse, whose Qt arguments point into them.
struct Parsed
{
    // The list is complete before the first pointer is taken, since appending to it later could
    // move or replace the buffers that argv points to.
    explicit Parsed(const QByteArrayList &arguments) : bytes{"LedPanel"}
    {
        bytes += arguments;
        // The loop needs the reference: data() then gives a writable buffer owned by the element
        // in bytes itself, where a copy would leave argv with pointers to a buffer that ends with
        // the iteration.
        for (QByteArray &argument : bytes)
            argv.push_back(argument.data());
        line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    }

    QByteArrayList bytes;
    // Holds no closing null pointer, so the count passed along with it is the only bound the
    // parser is given.
    std::vector<char *> argv;
    CommandLine line;
};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void platformAndDisplayNamed_data();
    void platformAndDisplayNamed();
#if !defined(Q_OS_WIN)
    void callLogFileNameReachesTheSystemAsGiven();
#else
    void utf8Arguments_data();
    void utf8Arguments();
#endif
};

// For rows whose action is not Run, parse() compares only the action and the error, so their three
// middle values are mere fillers. Values are streamed in the order in which the columns are added.
void TestCommandLine::parse_data()
{
    using Action = CommandLine::Action;
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("showCallLog");
    QTest::addColumn<QByteArray>("callLogFile");
    QTest::addColumn<QByteArrayList>("passedToQt");
    QTest::addColumn<QString>("error");

    const QByteArrayList none;
    QTest::newRow("nothing") << none << Action::Run << false << QByteArray() << none << "";
    QTest::newRow("--call-log") << QByteArrayList{"--call-log"} << Action::Run << true << QByteArray() << none << "";
    QTest::newRow("--call-log=FILE") << QByteArrayList{"--call-log=a b.log"} << Action::Run << false
                                     << QByteArray("a b.log") << none << "";
    // A hex escape in a literal runs on for as long as hex digits follow. Here the backslash and
    // the dot end the two escapes; a letter from a to f straight after one would be read into it.
    QTest::newRow("a file name that is not UTF-8")
        << QByteArrayList{"--call-log=bad\xff\xfe.log"} << Action::Run << false << QByteArray("bad\xff\xfe.log")
        << none << "";
    QTest::newRow("a file name with a newline and an equals sign")
        << QByteArrayList{"--call-log=a\nb=c"} << Action::Run << false << QByteArray("a\nb=c") << none << "";
    QTest::newRow("both call log options")
        << QByteArrayList{"--call-log=x", "--call-log"} << Action::Run << true << QByteArray("x") << none << "";
    QTest::newRow("Qt's option and its value")
        << QByteArrayList{"-platform", "offscreen", "--call-log"} << Action::Run << true << QByteArray()
        << QByteArrayList{"-platform", "offscreen"} << "";
    // Qt's options are expected back exactly as written, with one dash or two and with the value
    // still joined by the equals sign.
    QTest::newRow("Qt's option with = and two dashes")
        << QByteArrayList{"--style=fusion", "-reverse"} << Action::Run << false << QByteArray()
        << QByteArrayList{"--style=fusion", "-reverse"} << "";
    QTest::newRow("-stylesheet= and -qmljsdebugger=, which Qt reads so")
        << QByteArrayList{"-stylesheet=a.qss", "-qmljsdebugger=port:1234"} << Action::Run << false << QByteArray()
        << QByteArrayList{"-stylesheet=a.qss", "-qmljsdebugger=port:1234"} << "";
    QTest::newRow("-display and its value")
        << QByteArrayList{"-display", ":1", "--display", ":2"} << Action::Run << false << QByteArray()
        << QByteArrayList{"-display", ":1", "--display", ":2"} << "";
    QTest::newRow("an empty value is Qt's to judge")
        << QByteArrayList{"-title", ""} << Action::Run << false << QByteArray() << QByteArrayList{"-title", ""} << "";
    // -title takes the next argument whatever it looks like, so callLogFile stays empty and both
    // arguments go to Qt.
    QTest::newRow("a value that looks like an option is a value")
        << QByteArrayList{"-title", "--call-log=x"} << Action::Run << false << QByteArray()
        << QByteArrayList{"-title", "--call-log=x"} << "";
    // --bogus would be an error by itself, yet the expected error is empty: what comes after
    // --help must not change the outcome.
    QTest::newRow("--help wins over what follows") << QByteArrayList{"--help", "--bogus"} << Action::ShowHelp
                                                   << false << QByteArray() << none << "";
    QTest::newRow("-v") << QByteArrayList{"-v"} << Action::ShowVersion << false << QByteArray() << none << "";

    QTest::newRow("an unknown option") << QByteArrayList{"--call-logs"} << Action::UsageError << false
                                       << QByteArray() << none << "unknown option --call-logs";
    QTest::newRow("a bare argument") << QByteArrayList{"x"} << Action::UsageError << false << QByteArray() << none
                                     << "unexpected argument x";
    QTest::newRow("an empty argument") << QByteArrayList{""} << Action::UsageError << false << QByteArray() << none
                                       << "unexpected empty argument";
    // The valid pair in front does not rescue the parse. The empty passedToQt here says nothing
    // about that pair, as the column is not compared for an error.
    QTest::newRow("an empty argument after an option")
        << QByteArrayList{"-platform", "offscreen", ""} << Action::UsageError << false << QByteArray() << none
        << "unexpected empty argument";
    // A flag that takes no value is reported as unknown together with its "=1", unlike
    // -platform=NAME below, whose message tells the user how to write it.
    QTest::newRow("a Qt flag given a value") << QByteArrayList{"-reverse=1"} << Action::UsageError << false
                                             << QByteArray() << none << "unknown option -reverse=1";
    QTest::newRow("a Qt option lacking its value") << QByteArrayList{"-style"} << Action::UsageError << false
                                                   << QByteArray() << none << "option -style needs a value";
    QTest::newRow("--call-log= without a file") << QByteArrayList{"--call-log="} << Action::UsageError << false
                                                << QByteArray() << none << "--call-log= needs a file name";
    QTest::newRow("a lone dash") << QByteArrayList{"-"} << Action::UsageError << false << QByteArray() << none
                                 << "unknown option -";
    QTest::newRow("two call log files")
        << QByteArrayList{"--call-log=A", "--call-log=B"} << Action::UsageError << false << QByteArray() << none
        << "--call-log=FILE is given twice (\"A\", then \"B\"); give one file";
    // Giving the option twice is the error, even when both names are equal and another option
    // stands between them.
    QTest::newRow("one call log file twice")
        << QByteArrayList{"--call-log=A", "-reverse", "--call-log=A"} << Action::UsageError << false << QByteArray()
        << none << "--call-log=FILE is given twice (\"A\", then \"A\"); give one file";
    QTest::newRow("--call-log twice") << QByteArrayList{"--call-log", "--call-log"} << Action::UsageError << false
                                      << QByteArray() << none << "--call-log is given twice";
    QTest::newRow("-platform=NAME") << QByteArrayList{"-platform=offscreen"} << Action::UsageError << false
                                    << QByteArray() << none
                                    << "Qt reads no \"=\" in -platform; write -platform offscreen";
    QTest::newRow("--platform=NAME") << QByteArrayList{"--platform=offscreen"} << Action::UsageError << false
                                     << QByteArray() << none
                                     << "Qt reads no \"=\" in --platform; write --platform offscreen";
    QTest::newRow("-display=NAME") << QByteArrayList{"-display=:1"} << Action::UsageError << false << QByteArray()
                                   << none << "Qt reads no \"=\" in -display; write -display :1";
    // With nothing after the equals sign there is no value to repeat in the advice, so the message
    // has the word VALUE in its place.
    QTest::newRow("-display= without a value") << QByteArrayList{"-display="} << Action::UsageError << false
                                               << QByteArray() << none
                                               << "Qt reads no \"=\" in -display; write -display VALUE";
    QTest::newRow("-platformtheme=NAME") << QByteArrayList{"-platformtheme=gtk3"} << Action::UsageError << false
                                         << QByteArray() << none
                                         << "Qt reads no \"=\" in -platformtheme; write -platformtheme gtk3";
}

// Runs once per row. The names and types in QFETCH must match those given to addColumn, or the
// fetch fails at run time.
void TestCommandLine::parse()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(bool, showCallLog);
    QFETCH(QByteArray, callLogFile);
    QFETCH(QByteArrayList, passedToQt);
    QFETCH(QString, error);

    const Parsed parsed(arguments);
    const CommandLine &line = parsed.line;

    QCOMPARE(line.action, action);
    // Compared before the early return, so that Run, help and version rows also prove that no
    // error text was left behind.
    QCOMPARE(QString::fromStdString(line.error), error);
    if (action != CommandLine::Action::Run)
        return;
    QCOMPARE(line.showCallLog, showCallLog);
    QCOMPARE(QByteArray::fromStdString(line.callLogFile), callLogFile);
    QByteArrayList passed;
    // Starts at 1 to skip the program name and stops before the closing null pointer. For
    // -platform offscreen --call-log the count is 3, and passed becomes -platform, offscreen.
    for (int i = 1; i < line.qtArgumentCount; ++i)
        passed << QByteArray(line.qtArguments[static_cast<std::size_t>(i)]);
    QCOMPARE(passed, passedToQt);
    QCOMPARE(QByteArray(line.qtArguments[0]), QByteArray("LedPanel"));
    // The array keeps the argv convention: a null pointer follows the counted arguments and is not
    // counted itself. With a count of 3 the size is 4.
    QCOMPARE(line.qtArguments.back(), nullptr);
    QCOMPARE(line.qtArguments.size(), static_cast<std::size_t>(line.qtArgumentCount) + 1);
}

// What tells main that QApplication can open a window without a display
// in the environment.
void TestCommandLine::platformAndDisplayNamed_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");

    QTest::newRow("none") << QByteArrayList{"-reverse"} << QByteArray() << QByteArray();
    QTest::newRow("-platform") << QByteArrayList{"-platform", "offscreen"} << QByteArray("offscreen") << QByteArray();
    // Both spellings, with one dash and with two, set the same field, and the later one replaces
    // xcb.
    QTest::newRow("the last -platform, as Qt takes it")
        << QByteArrayList{"-platform", "xcb", "--platform", "offscreen"} << QByteArray("offscreen") << QByteArray();
    // Both options begin with the letters of -platform, so a match by prefix would wrongly take
    // gtk3 or /p as the platform.
    QTest::newRow("-platformtheme names no platform")
        << QByteArrayList{"-platformtheme", "gtk3", "-platformpluginpath", "/p"} << QByteArray() << QByteArray();
    // -platform is the title here, used up as the value of -title, so it must not be read as an
    // option lacking its value.
    QTest::newRow("a value with platform in it names none")
        << QByteArrayList{"-title", "-platform"} << QByteArray() << QByteArray();
    QTest::newRow("-display") << QByteArrayList{"-display", ":1"} << QByteArray() << QByteArray(":1");
}

// The action is checked first, so a row that the parser refuses fails there and not on an empty
// platform or display.
void TestCommandLine::platformAndDisplayNamed()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);

    const Parsed parsed(arguments);
    QCOMPARE(parsed.line.action, CommandLine::Action::Run);
    QCOMPARE(QByteArray::fromStdString(parsed.line.platform), platform);
    QCOMPARE(QByteArray::fromStdString(parsed.line.display), display);
}

#if !defined(Q_OS_WIN)

// From the command line to the file the log is appended to: a name that is
// not UTF-8 names that file, not one with U+FFFD in its place.
void TestCommandLine::callLogFileNameReachesTheSystemAsGiven()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Joined as bytes: a detour through QString would replace the two bytes that are not valid
    // UTF-8, and the test would then look for another name.
    const QByteArray name = QFile::encodeName(folder.path()) + "/bad\xff\xfe.log";
    const Parsed parsed({"--call-log=" + name});
    QCOMPARE(QByteArray::fromStdString(parsed.line.callLogFile), name);

    CallLog::instance().setHeader(QStringList{QStringLiteral("# header")});
    QString reason;
    QVERIFY2(CallLog::instance().appendToFile(parsed.line.callLogFile, &reason), qPrintable(reason));
    // Appending ends before the folder's destructor removes the directory and the log in it.
    CallLog::instance().stopAppendingToFile();
    // Asks the system with the raw bytes, without Qt's file name conversion in between. The word
    // struct is needed because stat is also the name of the function called below.
    struct stat status{};
    QVERIFY2(stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode), "no file of that very name");
}

#else

void TestCommandLine::utf8Arguments_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArrayList>("arguments");

    QTest::newRow("a name beyond the ANSI code page")
        << QStringLiteral("LedPanel.exe --call-log=caf\u00e9\u4e2d.log")
        << QByteArrayList{"LedPanel.exe", "--call-log=caf\xc3\xa9\xe4\xb8\xad.log"};
    // In UTF-16 this character is the surrogate pair D83D DCA1. It has to be converted as one code
    // point to give the four bytes F0 9F 92 A1.
    QTest::newRow("a character beyond the BMP")
        << QStringLiteral("LedPanel.exe --call-log=\U0001F4A1.log")
        << QByteArrayList{"LedPanel.exe", "--call-log=\xf0\x9f\x92\xa1.log"};
    // The quotes group and are dropped, the backslashes stay, and the empty pair of quotes still
    // counts as an argument.
    QTest::newRow("quotes and an empty argument")
        << QStringLiteral("\"C:\\My Programs\\LedPanel.exe\" \"--call-log=a b.log\" \"\"")
        << QByteArrayList{"C:\\My Programs\\LedPanel.exe", "--call-log=a b.log", ""};
    // The lone surrogate is added as a QChar, since a string literal cannot name one with an
    // escape. One bad unit empties the whole result, the program name included.
    QTest::newRow("an unpaired surrogate") << QStringLiteral("LedPanel.exe --call-log=a") + QChar(0xd800)
                                           << QByteArrayList{};
}

void TestCommandLine::utf8Arguments()
{
    QFETCH(QString, commandLine);
    QFETCH(QByteArrayList, arguments);

    QByteArrayList converted;
    // The leading :: picks the free function, which this method's own name would otherwise hide.
    // The cast relies on wchar_t being 16 bits wide on Windows, the same as the units utf16()
    // returns.
    for (const std::string &argument : ::utf8Arguments(reinterpret_cast<const wchar_t *>(commandLine.utf16())))
        converted << QByteArray::fromStdString(argument);
    QCOMPARE(converted, arguments);
}

#endif

// Creates no application object, which matches the point in the program at which the command line
// is parsed.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
