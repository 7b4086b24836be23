// The binding of LedPanel on Linux: the driver library is loaded by its bare
// file name, so that the program's RUNPATH (beside the program first) and
// LD_LIBRARY_PATH apply exactly as to a library the loader binds, with all of
// its own symbols bound at once (RTLD_NOW); then each of the 15 functions is
// looked up, and a missing one refuses the start as a missing library does.
// The program so takes those 15 from the library and nothing else.

#include "DriverBinding.h"

#include <dlfcn.h>

namespace kvusb {

BoundFunctions bound;

namespace {

using Dlopen = void *(*)(const char *, int);

// The C library's own dlopen. The loader applies the RUNPATH of the object
// that calls dlopen; a sanitizer's interceptor of dlopen (AddressSanitizer's,
// in the sanitizer build) would be that caller, and the program's RUNPATH
// would not apply. Where the C library cannot be asked, dlopen as linked.
Dlopen systemDlopen()
{
    if (void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        if (void *address = dlsym(libc, "dlopen"))
            return reinterpret_cast<Dlopen>(address);
    }
    return &dlopen;
}

template <typename Function>
bool lookUp(void *library, const char *name, Function &function, std::string &failure)
{
    dlerror();
    void *address = dlsym(library, name);
    if (address == nullptr) {
        const char *why = dlerror();
        failure = why ? why : std::string(DriverLibraryName) + ": " + name + " is null";
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

} // namespace

bool bindDriverLibrary(std::string &failure)
{
    void *library = systemDlopen()(DriverLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        failure = why ? why : DriverLibraryName;
        return false;
    }
    BoundFunctions functions;
#define KVUSB_LOOK_UP(name, bytes, parameters, arguments)                                                            \
    if (!lookUp(library, #name, functions.name, failure))                                                            \
        return false;
    KVUSB_DRIVER_FUNCTIONS(KVUSB_LOOK_UP)
#undef KVUSB_LOOK_UP
    bound = functions;
    return true;
}

} // namespace kvusb
