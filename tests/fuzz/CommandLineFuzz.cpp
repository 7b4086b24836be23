// Fuzz target of the command line's parse: the input's bytes, split at each
// zero byte, are the arguments after the program's name, so any byte but
// zero and empty arguments are reachable. It checks what the rest of the
// program relies on: every argument is passed on to Qt unchanged or is one
// of LedPanel's own options, given at most once; the call log's file name
// is exactly the bytes given; a refusal says why.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

constexpr std::size_t MaxArguments = 64;
constexpr char CallLogFileOption[] = "--call-log=";

std::vector<std::string> argumentsOf(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> arguments{"LedPanel"};
    if (size == 0)
        return arguments;
    std::string argument;
    for (std::size_t i = 0; i < size && arguments.size() < MaxArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += static_cast<char>(data[i]);
        }
    }
    if (arguments.size() < MaxArguments)
        arguments.push_back(argument);
    return arguments;
}

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "command line parse: %s\n", what);
    std::abort();
}

void check(bool holds, const char *what)
{
    if (!holds)
        broken(what);
}

bool startsWith(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void checkRefusal(const CommandLine &line)
{
    const bool isError = line.action == CommandLine::Action::UsageError;
    check(line.error.empty() != isError, "an error text without a usage error, or none with one");
    check(line.error != "unexpected argument " && line.error != "unknown option ",
          "an error text that ends before naming its argument");
    check(line.qtArgumentCount == 0 && line.callLogFile.empty() && !line.showCallLog,
          "a refused command line carries options");
}

// Each argument is Qt's, in order and unchanged (the same pointer), or one of
// LedPanel's two options, each at most once.
void checkEveryArgumentAccountedFor(const CommandLine &line, int argc, char *const *argv)
{
    check(line.qtArgumentCount >= 1 && line.qtArguments[0] == argv[0], "the program's name not passed to Qt first");
    int qt = 1;
    int showOptions = 0;
    int fileOptions = 0;
    for (int i = 1; i < argc; ++i) {
        if (qt < line.qtArgumentCount && line.qtArguments[static_cast<std::size_t>(qt)] == argv[i]) {
            ++qt;
        } else if (std::strcmp(argv[i], "--call-log") == 0) {
            ++showOptions;
        } else if (startsWith(argv[i], CallLogFileOption)) {
            ++fileOptions;
            check(line.callLogFile == argv[i] + sizeof CallLogFileOption - 1,
                  "the call log's file name is not the bytes given");
        } else {
            broken("an argument neither Qt's nor LedPanel's was accepted");
        }
    }
    check(qt == line.qtArgumentCount, "Qt is given an argument that was not on the command line");
    check(showOptions <= 1 && fileOptions <= 1, "an option of LedPanel's accepted twice");
    check(line.showCallLog == (showOptions == 1), "--call-log not taken as given");
    check(line.callLogFile.empty() == (fileOptions == 0), "a call log file without its option, or none with it");
}

void checkSameParse(const CommandLine &first, const CommandLine &second)
{
    check(first.action == second.action && first.error == second.error && first.callLogFile == second.callLogFile &&
              first.showCallLog == second.showCallLog && first.qtArguments == second.qtArguments &&
              first.platform == second.platform && first.display == second.display,
          "the same command line parsed twice gives two answers");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> arguments = argumentsOf(data, size);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    const CommandLine line = parseCommandLine(argc, argv.data());
    check(line.qtArguments.size() == static_cast<std::size_t>(line.qtArgumentCount) + 1 &&
              line.qtArguments.back() == nullptr,
          "Qt's arguments are not counted and ended by a null");
    if (line.action == CommandLine::Action::Run)
        checkEveryArgumentAccountedFor(line, argc, argv.data());
    else
        checkRefusal(line);
    checkSameParse(line, parseCommandLine(argc, argv.data()));
    return 0;
}
