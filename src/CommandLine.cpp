/*
 * Sorts the command line into LedPanel's own options and those passed on to Qt, and refuses
 * anything else. A Parser draws arguments from a Reader into one CommandLine and stops at the
 * first help, version or error; parseCommandLine() then closes the Qt list with a null as an argv
 * needs. That list points into the caller's argv, which must outlive the result. On Windows the
 * arguments are parsed a second time from the UTF-16 command line, for an exact log file name. For
 * any action but Run, answerWithoutWindow() tells the user the answer and gives the exit code.
 */
#include "CommandLine.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <QString>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

constexpr char CallLogOption[] = "--call-log";
// The "=" belongs to the prefix, so "--call-logs" matches neither option and is refused as
// unknown.
constexpr char CallLogFileOption[] = "--call-log=";

// Qt's documented options of QCoreApplication, QGuiApplication and
// QApplication (and of its X11 platform), by whether they take a value: with
// one dash or two, the value as the next argument.
constexpr const char *QtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                              "qmljsdebugger", "qwindowgeometry", "geometry", "qwindowicon",
                                              "icon", "qwindowtitle", "title", "session", "display", "style",
                                              "stylesheet", "name", "visual"};
// The ones Qt also reads with "=", as "-style=fusion". Qt reads no other one
// so: it leaves "-platform=x" among the application's own arguments and
// starts on the default platform.
constexpr const char *QtOptionsWithValueAfterEquals[] = {"style", "stylesheet", "qmljsdebugger"};
// These take no value, so read() refuses one with "=", such as "-sync=1", as an unknown option.
constexpr const char *QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

struct QtOption
{
    std::string name;  // without its dashes
    std::string value; // after "=", if hasValue
    bool hasValue = false;
};

// The option's name without its dashes, and its value after "=" if any.
bool splitQtOption(const char *argument, QtOption &option)
{
    // An empty argument fails the first test, so the character after its end is not read. A lone
    // "-" is no option either, and read() reports it as unknown.
    if (argument[0] != '-' || argument[1] == '\0')
        return false;
    // "-style" and "--style" both give the name "style". The first "=" divides, so
    // "--stylesheet=a=b" has the value "a=b".
    const char *start = argument + (argument[1] == '-' ? 2 : 1);
    const char *equals = std::strchr(start, '=');
    option.name.assign(start, equals ? static_cast<std::size_t>(equals - start) : std::strlen(start));
    option.hasValue = equals != nullptr;
    option.value = option.hasValue ? equals + 1 : "";
    return true;
}

template <std::size_t N>
bool listed(const char *const (&names)[N], const std::string &name)
{
    for (const char *candidate : names)
        if (name == candidate)
            return true;
    return false;
}

bool startsWith(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The argument's dashes and name, as given: "--platform" of "--platform=x".
std::string optionAsGiven(const char *argument) { return std::string(argument, std::strcspn(argument, "=")); }

// The arguments after the program's name, read one at a time.
class Reader
{
public:
    Reader(int argc, char **argv) : m_argc(argc), m_argv(argv) {}
    bool atEnd() const { return m_next >= m_argc; }
    // Does not check the count: the caller asks atEnd() first, as parse() and
    // readQtOptionWithValue() do.
    char *next() { return m_argv[m_next++]; }

private:
    int m_argc;
    char **m_argv;
    int m_next = 1;
};

class Parser
{
public:
    Parser(int argc, char **argv) : m_arguments(argc, argv)
    {
        // Qt expects the program's name first, as in argv. A process can be started with no
        // arguments at all, not even a name; the list then starts empty.
        if (argc > 0)
            m_line.qtArguments.push_back(argv[0]);
    }

    // For an action other than Run, only the action and the error.
    CommandLine parse()
    {
        // The first argument that settles the action wins: "--help --bad" shows the help, "--bad
        // --help" is a usage error.
        while (!m_arguments.atEnd() && m_line.action == CommandLine::Action::Run)
            read(m_arguments.next());
        // Moves the result out, so a Parser serves for one parse() only.
        if (m_line.action == CommandLine::Action::Run)
            return std::move(m_line);
        CommandLine answer;
        answer.action = m_line.action;
        answer.error = std::move(m_line.error);
        return answer;
    }

private:
    // LedPanel's options are tried first and must be spelled exactly: "-call-log" with one dash is
    // unknown, while Qt's names pass with one dash or two. Each argument ends in exactly one
    // branch, and one that no branch knows becomes an error, so a mistyped option does not go
    // unnoticed.
    void read(char *argument)
    {
        QtOption option;
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0)
            m_line.action = CommandLine::Action::ShowHelp;
        else if (std::strcmp(argument, "-v") == 0 || std::strcmp(argument, "--version") == 0)
            m_line.action = CommandLine::Action::ShowVersion;
        else if (std::strcmp(argument, CallLogOption) == 0)
            readShowCallLog();
        else if (startsWith(argument, CallLogFileOption))
            readCallLogFile(argument + sizeof CallLogFileOption - 1);
        else if (splitQtOption(argument, option) && listed(QtOptionsWithValue, option.name))
            readQtOptionWithValue(argument, option);
        else if (splitQtOption(argument, option) && !option.hasValue && listed(QtFlags, option.name))
            m_line.qtArguments.push_back(argument);
        else if (*argument == '\0')
            fail("unexpected empty argument");
        else
            fail(std::string(argument[0] == '-' ? "unknown option " : "unexpected argument ") + argument);
    }

    void readShowCallLog()
    {
        if (m_line.showCallLog)
            fail("--call-log is given twice");
        m_line.showCallLog = true;
    }

    // The text after the "=". The size of CallLogFileOption counts its terminating null, so read()
    // skips 12 - 1 = 11 characters to get here.
    void readCallLogFile(const char *file)
    {
        if (*file == '\0') {
            fail("--call-log= needs a file name");
            return;
        }
        // An empty name stands for "not given yet", which works because an empty FILE is refused
        // above.
        if (!m_line.callLogFile.empty()) {
            fail("--call-log=FILE is given twice (\"" + m_line.callLogFile + "\", then \"" + file +
                 "\"); give one file");
            return;
        }
        m_line.callLogFile = file;
    }

    void readQtOptionWithValue(char *argument, const QtOption &option)
    {
        // Refused here because Qt would ignore it without a word: "--platform=xcb" gives the
        // advice to write "--platform xcb". "-style=fusion" passes, as a single argument.
        if (option.hasValue && !listed(QtOptionsWithValueAfterEquals, option.name)) {
            fail("Qt reads no \"=\" in " + optionAsGiven(argument) + "; write " + optionAsGiven(argument) + " " +
                 (option.value.empty() ? "VALUE" : option.value));
            return;
        }
        m_line.qtArguments.push_back(argument);
        if (option.hasValue)
            return;
        if (m_arguments.atEnd()) {
            fail(std::string("option ") + argument + " needs a value");
            return;
        }
        // The next argument is the value whatever it looks like: in "-title --help", "--help" is
        // the title and no request for help.
        char *value = m_arguments.next();
        m_line.qtArguments.push_back(value);
        // Both names are refused with "=", so this is the only way their values come in. Given
        // twice, the later one stands.
        if (option.name == "platform")
            m_line.platform = value;
        else if (option.name == "display")
            m_line.display = value;
    }

    // Only records the error; the caller has to return by itself, and parse() stops because the
    // action is no longer Run.
    void fail(std::string error)
    {
        m_line.action = CommandLine::Action::UsageError;
        m_line.error = std::move(error);
    }

    Reader m_arguments;
    CommandLine m_line;
};

} // namespace

CommandLine parseCommandLine(int argc, char **argv)
{
    CommandLine line = Parser(argc, argv).parse();
    // Counted before the null is added, as argc leaves out the null at argv[argc]: "LedPanel
    // -style fusion" gives a count of 3 and 4 pointers.
    line.qtArgumentCount = static_cast<int>(line.qtArguments.size());
    line.qtArguments.push_back(nullptr);
    return line;
}

#if defined(_WIN32)

namespace {

// False for text holding an unpaired surrogate: a file name with one cannot
// be given as UTF-8, and another name would be another file.
bool toUtf8(const wchar_t *text, std::string &utf8)
{
    // The first call only asks for the size, which with a length of -1 includes the terminating
    // null: "log" gives 4, and 3 characters remain after pop_back(). WC_ERR_INVALID_CHARS makes an
    // unpaired surrogate fail with 0 instead of being replaced.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    utf8.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back(); // the terminating null
    return true;
}

CommandLine unicodeError()
{
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = "an argument is not valid Unicode text (it holds an unpaired surrogate)";
    line.qtArguments.push_back(nullptr);
    return line;
}

} // namespace

// An empty list means failure: the line could not be split, or one argument could not be
// converted, in which case the others are dropped too.
std::vector<std::string> utf8Arguments(const wchar_t *commandLine)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(commandLine, &count);
    if (wide == nullptr)
        return {};
    std::vector<std::string> arguments(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!toUtf8(wide[i], arguments[static_cast<std::size_t>(i)])) {
            arguments.clear();
            break;
        }
    }
    // The array and its strings are one block from CommandLineToArgvW, freed by this one call. The
    // loop leaves by break and not by return so that it is reached.
    LocalFree(wide);
    return arguments;
}

CommandLine parseProcessCommandLine(int argc, char **argv)
{
    // Parsed from argv for the Qt list, whose pointers must stay valid after this function. On
    // Windows argv is in the process's code page, which may not hold every character of a file
    // name, so the UTF-16 line is read as well.
    CommandLine line = parseCommandLine(argc, argv);
    std::vector<std::string> arguments = utf8Arguments(GetCommandLineW());
    if (arguments.empty())
        return unicodeError();
    // Points into the strings of "arguments", which must not be changed or grown from here until
    // the second parse is done.
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    // Its Qt options point into "arguments": only its decisions are kept.
    const CommandLine exact = parseCommandLine(static_cast<int>(pointers.size()), pointers.data());
    // The exact parse has the first word; argv's answer counts only where the exact one would run.
    // Returning "exact" leaves no pointer into the local strings, since a result other than Run
    // carries no Qt arguments but the closing null.
    if (exact.action != CommandLine::Action::Run || line.action != CommandLine::Action::Run)
        return exact.action != CommandLine::Action::Run ? exact : line;
    // Only LedPanel's own two options are taken over; the Qt list, platform and display stay as
    // argv gave them.
    line.showCallLog = exact.showCallLog;
    line.callLogFile = exact.callLogFile;
    return line;
}

#else

CommandLine parseProcessCommandLine(int argc, char **argv) { return parseCommandLine(argc, argv); }

#endif

std::string usageText()
{
    return "Usage: LedPanel [OPTION...] [Qt option...]\n"
           "Exercises a Korvane USB LED driver through its driver library, one function at a time.\n"
           "\n"
           "  -h, --help           show this text and exit\n"
           "  -v, --version        show the version and exit\n"
           "      --call-log       show the call log window at start (Ctrl+L shows it later)\n"
           "      --call-log=FILE  append every driver call to FILE as it happens\n"
           "\n"
           "Each of these may be given once. Qt's own options, such as -platform NAME or\n"
           "-style NAME, are passed on to Qt.\n";
}

std::string versionText() { return std::string("LedPanel ") + LEDPANEL_VERSION + "\n"; }

#if defined(_WIN32)

// Tries three ways in turn: the standard stream if the process has one, as when output goes to a
// file or pipe, then the console of the parent process, then a message box.
void tellUser(const std::string &text, bool isError)
{
    FILE *stream = isError ? stderr : stdout;
    const HANDLE handle = GetStdHandle(isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    FILE *console = nullptr;
    // The order matters: CONOUT$ can be opened only once a console is attached. A program started
    // from the desktop has no parent console, so AttachConsole() fails and the box is shown.
    if (AttachConsole(ATTACH_PARENT_PROCESS) && _wfreopen_s(&console, L"CONOUT$", L"w", stream) == 0) {
        std::fputs(text.c_str(), console);
        std::fflush(console);
        return;
    }
    const std::wstring wide = QString::fromStdString(text).toStdWString();
    MessageBoxW(nullptr, wide.c_str(), L"LedPanel", MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

#else

void tellUser(const std::string &text, bool isError) { std::fputs(text.c_str(), isError ? stderr : stdout); }

#endif

// For a line whose action is not Run; Run has no case of its own and would come out as a usage
// error. Text that was asked for goes to standard output with exit code 0, an error to standard
// error with 2.
int answerWithoutWindow(const CommandLine &line)
{
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
        tellUser(usageText(), false);
        return 0;
    case CommandLine::Action::ShowVersion:
        tellUser(versionText(), false);
        return 0;
    default:
        tellUser("LedPanel: " + line.error + "\n" + usageText(), true);
        return 2;
    }
}
