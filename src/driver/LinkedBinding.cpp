// The binding to the functions the linker provides: the import library of
// the .def on Windows, whose system loader binds the DLL when the program
// starts (and reports a missing one itself), and the recording fake in the
// tests.

#include "DriverBinding.h"

namespace kvusb {

BoundFunctions bound = {
#define KVUSB_ADDRESS(name, bytes, parameters, arguments) &::name,
    KVUSB_DRIVER_FUNCTIONS(KVUSB_ADDRESS)
#undef KVUSB_ADDRESS
};

bool bindDriverLibrary(std::string &) { return true; }

} // namespace kvusb
