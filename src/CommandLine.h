#pragma once

// LedPanel's command line, read before the application object exists:
//   -h, --help           the usage, then exit 0
//   -v, --version        the version, then exit 0
//   --call-log           show the call log window at start
//   --call-log=FILE      append the call log to FILE as calls happen
// Each of the two at most once. Qt's own options (-platform NAME, -style NAME,
// ...) are passed on to Qt, with "=" before the value only where Qt reads it
// so (-style=NAME, -stylesheet=FILE, -qmljsdebugger=VALUE); anything else, a
// bare or empty argument included, is a usage error (exit 2).

#include <string>
#include <vector>

struct CommandLine
{
    enum class Action
    {
        Run,
        ShowHelp,
        ShowVersion,
        UsageError,
    };

    Action action = Action::Run;
    bool showCallLog = false;
    // The file name as given: the argument's bytes on Linux, never decoded,
    // so that any name the system takes reaches that file; UTF-8 on Windows.
    std::string callLogFile;
    std::string error;              // what was wrong, for UsageError
    // The values of the last -platform and -display given, which Qt takes.
    std::string platform;
    std::string display;
    // The program's name and Qt's options, ended by a null, and their count,
    // for QApplication, which keeps a reference to the count.
    std::vector<char *> qtArguments;
    int qtArgumentCount = 0;
};

CommandLine parseCommandLine(int argc, char **argv);

// The process's own command line: parseCommandLine of argv, which Qt's
// options keep pointing into. On Windows argv holds the arguments in the
// ANSI code page, which has no place for most characters of a file name, so
// the decisions and the call log's file name come from the wide command
// line, as UTF-8.
CommandLine parseProcessCommandLine(int argc, char **argv);

#if defined(_WIN32)
// A wide command line split as Windows splits it (CommandLineToArgvW), each
// argument as UTF-8. Empty when it holds an unpaired surrogate, which no
// UTF-8 text can carry, or cannot be split.
std::vector<std::string> utf8Arguments(const wchar_t *commandLine);
#endif

std::string usageText();
std::string versionText();

// Shows text to whoever started the program: on its standard output or
// error; a Windows GUI program without them writes to the console of the
// command prompt it was started from or, started from Explorer or a
// shortcut, shows a message box.
void tellUser(const std::string &text, bool isError);

// For an action other than Run: shows the help, the version or the usage
// error and returns the exit code (0, or 2 for a usage error).
int answerWithoutWindow(const CommandLine &line);
