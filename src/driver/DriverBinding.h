#pragma once

// Where the program's calls of the driver library's 15 functions go: one
// pointer each, in kvusb::bound, filled by the binding the program is linked
// with, once, before the window exists:
//   - LoadedBinding.cpp (LedPanel on Linux): dlopen of the library's bare
//     file name, so that the program's RUNPATH and LD_LIBRARY_PATH find it as
//     the loader would, then dlsym of each of the 15, all at once;
//   - LinkedBinding.cpp (LedPanel on Windows, which the system loader binds
//     through the .def's import library, and the tests, linked with the
//     recording fake): the addresses of the functions the linker provides.

#include <string>
#include <vector>

#include "DriverFunctions.h"

namespace kvusb {

// One pointer per function of the table (DriverFunctions.h).
using BoundFunctions = FunctionPointers;

extern BoundFunctions bound;

// The library's file name as the program asks the system for it.
#if defined(_WIN32)
constexpr char DriverLibraryName[] = "Korvane_LEDDriver_SDK.dll";
#else
constexpr char DriverLibraryName[] = "libKorvane_LEDDriver_SDK.so";
#endif

// Fills bound. False, with the system loader's text for the library or the
// function it could not find, when the library cannot be used.
bool bindDriverLibrary(std::string &failure);

#if !defined(_WIN32)
// The same, for the program on Linux: failure then says where the library
// was looked for, what each file found was, and what to do
// (LibrarySearch.h); passedOver has a line for each file the loader passed
// over on its way to the one it took (a 32-bit library on LD_LIBRARY_PATH,
// say), for standard error and the call log's header.
bool bindDriverLibrary(std::string &failure, std::vector<std::string> &passedOver);
#endif

} // namespace kvusb
