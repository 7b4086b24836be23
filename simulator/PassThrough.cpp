#include "PassThrough.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVSIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KVSIM_SANITIZED 1
#endif
#endif

namespace kvsim {

namespace {

#if defined(_WIN32)
void *openLibrary(const std::string &path, std::string &why)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        why = "cannot load \"" + path + "\": error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(module);
}

void *lookUp(void *library, const std::string &name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

const void *moduleOf(const void *address)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return module;
}
#else
void *openLibrary(const std::string &path, std::string &why)
{
    // Deep binding makes the real library's calls to its own exports reach
    // its own code, not this library's functions of the same names. The
    // sanitizer runtimes refuse it, so sanitizer builds go without.
    int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(RTLD_DEEPBIND) && !defined(KVSIM_SANITIZED)
    flags |= RTLD_DEEPBIND;
#endif
    void *library = dlopen(path.c_str(), flags);
    if (library == nullptr) {
        const char *error = dlerror();
        why = "cannot load \"" + path + "\": " + (error != nullptr ? error : "unknown error");
    }
    return library;
}

void *lookUp(void *library, const std::string &name)
{
    return dlsym(library, name.c_str());
}

const void *moduleOf(const void *address)
{
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}
#endif

// A name without a folder is a file in the current folder, as any path is,
// not a name for the loader to look up on its search path.
std::string asPath(const std::string &path)
{
#if defined(_WIN32)
    const char *separators = "/\\:";  // "C:name" is a path too
    const char *here = ".\\";
#else
    const char *separators = "/";
    const char *here = "./";
#endif
    return path.find_first_of(separators) == std::string::npos ? here + path : path;
}

// An internal function: its address, unlike an export's, cannot be bound
// to another library's symbol of the same name.
void anchor() {}

template <typename Function>
void assign(Function &target, void *address)
{
    target = reinterpret_cast<Function>(address);
}

}

PassThrough::PassThrough(const std::string &path)
{
    m_library = openLibrary(asPath(path), m_failure);
    if (m_library == nullptr)
        return;
    if (!resolveAll()) {
        m_failure = "\"" + path + "\" " + m_failure;
        return;
    }
    const void *own = moduleOf(reinterpret_cast<const void *>(&anchor));
    if (own != nullptr && moduleOf(reinterpret_cast<const void *>(m_api.KVUSB_LEDDriverInitDevices)) == own)
        m_failure = "\"" + path + "\" is this library itself, not the maker's";
}

// 32-bit Windows stdcall exports may carry decorated names: "_name@bytes"
// from MSVC, "name@bytes" from MinGW without --kill-at.
void *PassThrough::symbol(const char *name, int argumentBytes) const
{
    const std::string plain = name;
    void *address = lookUp(m_library, plain);
#if defined(_WIN32) && !defined(_WIN64)
    const std::string decorated = plain + "@" + std::to_string(argumentBytes);
    if (address == nullptr)
        address = lookUp(m_library, "_" + decorated);
    if (address == nullptr)
        address = lookUp(m_library, decorated);
#else
    (void)argumentBytes;
#endif
    return address;
}

bool PassThrough::resolveAll()
{
    struct Entry
    {
        const char *name;
        int argumentBytes;
        void (*store)(RealApi &, void *);
    };
#define KVSIM_ENTRY(name, bytes, parameters, arguments)                                                              \
    {#name, bytes, [](RealApi &api, void *address) { assign(api.name, address); }},
    static const Entry entries[] = {KVUSB_DRIVER_FUNCTIONS(KVSIM_ENTRY)};
#undef KVSIM_ENTRY
    for (const Entry &entry : entries) {
        void *address = symbol(entry.name, entry.argumentBytes);
        if (address == nullptr) {
            m_failure = "lacks " + std::string(entry.name);
            return false;
        }
        entry.store(m_api, address);
    }
    return true;
}

}
