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
    std::vector<char *> qtArguments; // the program's name and Qt's options, for QApplication
};

CommandLine parseCommandLine(int argc, char **argv);

std::string usageText();
std::string versionText();
