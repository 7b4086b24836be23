#pragma once

// Forwarding to the maker's real library, loaded once from a path. The
// library is never unloaded: the program may call in until it exits.

#include <string>

#include "Dllinterface.h"

namespace kvsim {

// One plain pointer per function of the table (DriverFunctions.h): they are
// called through kvusb::call, which on 32-bit Windows fits the library's
// convention whichever it is.
using RealApi = kvusb::FunctionPointers;

class PassThrough
{
public:
    // Fails, rather than forwarding to itself, when "path" names this very
    // library (or a copy of it that, reading the same variable, names itself).
    explicit PassThrough(const std::string &path);

    bool available() const { return m_failure.empty(); }
    const std::string &failure() const { return m_failure; }
    const RealApi &api() const { return m_api; }

private:
    void *symbol(const char *name, int argumentBytes) const;
    bool resolveAll();

    void *m_library = nullptr;
    RealApi m_api;
    std::string m_failure;
};

}
