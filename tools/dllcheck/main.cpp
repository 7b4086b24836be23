// KvusbDllCheck: tells which LedPanel zip fits a Korvane_LEDDriver_SDK.dll.
//   KvusbDllCheck [path of the DLL]
// Without a path it checks Korvane_LEDDriver_SDK.dll beside the program.
// The DLL is read as a file, never loaded. The zip follows from the DLL's
// bitness and its 15 plain names (the 32-bit build adapts to the DLL's
// calling convention), and on 32-bit from the argument bytes a stdcall
// function's decorated twin shows. Exit code: 0 a zip fits, 1 none fits,
// 3 the file cannot be read or is no Windows DLL (a program, say), 4 a usage
// error; 2 is retired and never returned.
// --help shows the usage and exits with 0.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DllVerdict.h"
#include "PeImage.h"
#include "Report.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace {

using dllcheck::ExitCannotRead;
using dllcheck::ExitUsageError;

constexpr const char *DllName = "Korvane_LEDDriver_SDK.dll";
// Driver DLLs are a few megabytes; a bound keeps a wrong file from filling memory.
constexpr std::size_t MaxFileSize = 256u << 20;

#if defined(_WIN32)
using NativeString = std::wstring;

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

NativeString defaultDllPath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const std::size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"Korvane_LEDDriver_SDK.dll";
}

std::FILE *openForReading(const NativeString &path) { return _wfopen(path.c_str(), L"rb"); }

// A console window Explorer opened for this program alone closes when it
// ends; keep it open until the user has read the report.
void waitWhenOwnConsole()
{
    DWORD mode = 0;
    DWORD processes[2];
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) || GetConsoleProcessList(processes, 2) != 1)
        return;
    std::printf("\nPress Enter to close this window.\n");
    std::fflush(stdout);
    std::getchar();
}
#else
using NativeString = std::string;

std::string utf8(const std::string &text) { return text; }

NativeString defaultDllPath()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t slash = path.find_last_of('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return path + DllName;
}

std::FILE *openForReading(const NativeString &path) { return std::fopen(path.c_str(), "rb"); }

void waitWhenOwnConsole() {}
#endif

// The whole file, or an empty vector and the reason in "why".
std::vector<std::uint8_t> readFile(const NativeString &path, std::string &why)
{
    std::FILE *file = openForReading(path);
    if (!file) {
        why = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return {};
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > MaxFileSize) {
            why = "the file is larger than 256 MiB, far too large for a driver DLL";
            std::fclose(file);
            return {};
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file))
        why = "reading the file failed";
    std::fclose(file);
    if (!why.empty())
        return {};
    if (bytes.empty())
        why = "the file is empty";
    return bytes;
}

int check(const NativeString &path)
{
    const std::string shownPath = utf8(path);
    std::string why;
    std::vector<std::uint8_t> bytes = readFile(path, why);
    if (!why.empty()) {
        dllcheck::printCannotRead(stdout, shownPath, why);
        return ExitCannotRead;
    }
    try {
        const dllcheck::PeImage image(std::move(bytes));
        const dllcheck::Verdict verdict = dllcheck::judge(image);
        dllcheck::printReport(stdout, shownPath, verdict);
        return dllcheck::exitCodeFor(verdict.fit);
    } catch (const dllcheck::FormatError &error) {
        dllcheck::printCannotRead(stdout, shownPath, error.what());
        return ExitCannotRead;
    }
}

void printUsage()
{
    std::printf("Usage: KvusbDllCheck [path of %s]\n"
                "Tells which LedPanel zip fits the DLL (win64 or win32).\n"
                "Without a path it checks %s beside KvusbDllCheck.\n"
                "Exit code: 0 a zip fits, 1 none fits, 3 the file cannot be read or is no\n"
                "Windows DLL, 4 a usage error.\n",
                DllName, DllName);
}

template <typename Char>
bool isHelpOption(const Char *argument)
{
    const std::basic_string<Char> text(argument);
    for (const char *option : {"-h", "--help", "/?"}) {
        if (text == std::basic_string<Char>(option, option + std::strlen(option)))
            return true;
    }
    return false;
}

template <typename Char>
int run(int argc, Char **argv)
{
    if (argc > 2) {
        printUsage();
        return ExitUsageError;
    }
    if (argc == 2 && isHelpOption(argv[1])) {
        printUsage();
        return 0;
    }
    const int result = check(argc == 2 ? NativeString(argv[1]) : defaultDllPath());
    std::fflush(stdout);
    waitWhenOwnConsole();
    return result;
}

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t **argv)
{
    // Paths are printed as UTF-8; the console shows them right in this code page.
    SetConsoleOutputCP(CP_UTF8);
    return run(argc, argv);
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
