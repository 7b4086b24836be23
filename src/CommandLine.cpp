/*
 * Sorts the arguments into LedPanel's own options and those handed on to Qt, and answers help,
 * version and usage errors without a window. parseCommandLine yields a CommandLine; when its
 * action is not Run, answerWithoutWindow picks the text and exit code and tellUser delivers it.
 * Parsing ends at the first help, version or faulty argument. The Qt arguments are pointers into
 * argv, not copies, so argv must outlive the result.
 */
#include "CommandLine.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <QString>
#include <windows.h>
#endif

namespace {

// An array rather than a pointer, because the parser uses its sizeof, which is 11: ten characters
// and the ending null.
constexpr char CallLogOption[] = "--call-log";

// Qt's documented options of QGuiApplication and QApplication (and of its
// X11 platform), by whether they take a value: "-style fusion" or
// "-style=fusion", with one dash or two.
constexpr const char *QtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                              "qmljsdebugger", "qwindowgeometry", "geometry", "qwindowicon",
                                              "icon", "qwindowtitle", "title", "session", "display", "style",
                                              "stylesheet", "name", "visual"};
constexpr const char *QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// The option's name without its dashes, and its value after "=" if any.
bool splitQtOption(const char *argument, std::string &name, std::string &value, bool &hasValue)
{
    // Turns away an empty argument, a bare word and a lone dash.
    if (argument[0] != '-' || argument[1] == '\0')
        return false;
    // Both "-style=fusion" and "--style=fusion" give the name "style" and the value "fusion";
    // "-style" gives the same name with hasValue false.
    const char *start = argument + (argument[1] == '-' ? 2 : 1);
    const char *equals = std::strchr(start, '=');
    name.assign(start, equals ? static_cast<std::size_t>(equals - start) : std::strlen(start));
    hasValue = equals != nullptr;
    value = hasValue ? equals + 1 : "";
    return true;
}

// The array's length is deduced, so the lists can grow without a count to maintain. Names must
// match whole and in case.
template <std::size_t N>
bool listed(const char *const (&names)[N], const std::string &name)
{
    for (const char *candidate : names)
        if (name == candidate)
            return true;
    return false;
}

CommandLine usageError(std::string error)
{
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

CommandLine parseArguments(int argc, char **argv);

} // namespace

CommandLine parseCommandLine(int argc, char **argv)
{
    CommandLine line = parseArguments(argc, argv);
    // Counted before the null is added, as argc does not include argv's ending null: "LedPanel
    // -style fusion" gives a count of 3 and four elements.
    line.qtArgumentCount = static_cast<int>(line.qtArguments.size());
    line.qtArguments.push_back(nullptr);
    return line;
}

namespace {

CommandLine parseArguments(int argc, char **argv)
{
    CommandLine line;
    if (argc > 0)
        line.qtArguments.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        std::string name, value;
        bool hasValue = false;
        // The first deciding argument wins: "--help --bad" shows the help, while "--bad --help" is
        // a usage error.
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            line.action = CommandLine::Action::ShowHelp;
            return line;
        }
        if (std::strcmp(argument, "-v") == 0 || std::strcmp(argument, "--version") == 0) {
            line.action = CommandLine::Action::ShowVersion;
            return line;
        }
        if (std::strcmp(argument, CallLogOption) == 0) {
            line.showCallLog = true;
        } else if (std::strncmp(argument, CallLogOption, sizeof CallLogOption - 1) == 0 &&
                   argument[sizeof CallLogOption - 1] == '=') {
            // The first ten characters matched and the one at index 10 is "=", so the name starts
            // at index 11: "--call-log=a.log" gives "a.log". An argument such as "--call-logs"
            // fails that test and ends as an unknown option.
            line.callLogFile = argument + sizeof CallLogOption;
            if (line.callLogFile.empty())
                return usageError("--call-log= needs a file name");
        } else if (splitQtOption(argument, name, value, hasValue) && listed(QtOptionsWithValue, name)) {
            line.qtArguments.push_back(argv[i]);
            // Without "=", the next argument is the value whatever it looks like, so "-style
            // --help" hands "--help" to Qt. Advancing i keeps the loop from parsing it again.
            if (!hasValue) {
                if (i + 1 == argc)
                    return usageError(std::string("option ") + argument + " needs a value");
                line.qtArguments.push_back(argv[++i]);
            }
        } else if (splitQtOption(argument, name, value, hasValue) && !hasValue && listed(QtFlags, name)) {
            // Reached only without a value; "-reverse=1" falls through to the usage error.
            line.qtArguments.push_back(argv[i]);
        } else {
            return usageError(std::string(argument[0] == '-' ? "unknown option " : "unexpected argument ") +
                              argument);
        }
    }
    return line;
}

} // namespace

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
           "Qt's own options, such as -platform NAME or -style NAME, are passed on to Qt.\n";
}

std::string versionText() { return std::string("LedPanel ") + LEDPANEL_VERSION + "\n"; }

#if defined(_WIN32)

// Tries three ways in turn: the standard stream the process was given, the parent's console, and a
// message box.
void tellUser(const std::string &text, bool isError)
{
    FILE *stream = isError ? stderr : stdout;
    // A Windows GUI program usually has no standard handles unless its output was redirected or
    // piped, and then the text must go there.
    const HANDLE handle = GetStdHandle(isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    FILE *console = nullptr;
    // AttachConsole fails when the parent has no console, as with Explorer; the stream must be
    // reopened on CONOUT$ because it was not connected at start-up.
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

// Call it only when the action is not Run: the default branch would treat Run as a usage error
// with an empty reason.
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
