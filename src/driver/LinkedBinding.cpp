// The binding to the functions the linker provides: the import library of
// the .def on Windows, whose system loader binds the DLL when the program
// starts, and the recording fake in the tests.
//
// On Windows the program also asks the DLL it was bound to for each of the
// 15 names at start. Windows refuses to start a program whose DLL lacks an
// import, but wine starts it with a stub in the function's place, which ends
// the program at the first click that calls it.

#include "DriverBinding.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kvusb {

BoundFunctions bound = {
#define KVUSB_ADDRESS(name, bytes, parameters, arguments) &::name,
    KVUSB_DRIVER_FUNCTIONS(KVUSB_ADDRESS)
#undef KVUSB_ADDRESS
};

#if defined(_WIN32)

namespace {

// The table's names the loaded DLL does not export, separated by ", ".
std::string missingExports(HMODULE dll)
{
    std::string missing;
#define KVUSB_CHECK_EXPORT(name, bytes, parameters, arguments)                                                       \
    if (GetProcAddress(dll, #name) == nullptr)                                                                       \
        missing += (missing.empty() ? "" : ", ") + std::string(#name);
    KVUSB_DRIVER_FUNCTIONS(KVUSB_CHECK_EXPORT)
#undef KVUSB_CHECK_EXPORT
    return missing;
}

} // namespace

bool bindDriverLibrary(std::string &failure)
{
    HMODULE dll = GetModuleHandleA(DriverLibraryName);
    if (dll == nullptr) {
        failure = std::string(DriverLibraryName) + " is not loaded";
        return false;
    }
    const std::string missing = missingExports(dll);
    if (!missing.empty()) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(dll, path, MAX_PATH);
        const std::string file = length > 0 && length < MAX_PATH ? std::string(path, length) : DriverLibraryName;
        failure = file + " does not export " + missing;
        return false;
    }
    return true;
}

#else

bool bindDriverLibrary(std::string &) { return true; }

#endif

} // namespace kvusb
