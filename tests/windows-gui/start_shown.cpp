// Starts a program with a show command in its start-up information, as
// Explorer does for a shortcut set to "Run: Minimized", and waits for it:
//
//   start_shown <show command> <program> [arguments...]
//
// The show command is a number of winuser.h (7 is SW_SHOWMINNOACTIVE). The
// program gets this process's standard handles and environment, and its exit
// code becomes this one's. `start /min` and `start /max` cover only two of
// the commands; the Windows check starts LedPanel.exe with the others.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The command line argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring &argument)
{
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 3) {
        std::fputs("usage: start_shown <show command> <program> [arguments...]\n", stderr);
        return 2;
    }
    wchar_t *end = nullptr;
    const unsigned long showCommand = std::wcstoul(argv[1], &end, 10);
    if (*end != L'\0' || showCommand > 0xFFFF) {
        std::fputs("start_shown: the show command is a number of winuser.h\n", stderr);
        return 2;
    }

    std::wstring commandLine;
    for (int i = 2; i < argc; ++i)
        commandLine += (i > 2 ? L" " : L"") + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "start_shown: cannot start %ls (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
