#pragma once

// LedPanel's command line, read before the application object exists:
//   -h, --help           the usage, then exit 0
//   -v, --version        the version, then exit 0
//   --call-log           show the call log window at start
//   --call-log=FILE      append the call log to FILE as calls happen
// Qt's own options (-platform NAME, -style=NAME, ...) are passed on to Qt;
// anything else, a bare argument included, is a usage error (exit 2).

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
    std::string callLogFile;
    std::string error;              // what was wrong, for UsageError
    // The program's name and Qt's options, ended by a null, and their count,
    // for QApplication, which keeps a reference to the count.
    std::vector<char *> qtArguments;
    int qtArgumentCount = 0;
};

CommandLine parseCommandLine(int argc, char **argv);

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
