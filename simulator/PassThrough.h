#pragma once

// Forwarding to the maker's real library, loaded once from a path. The
// library is never unloaded: the program may call in until it exits.

#include <string>

#include "Dllinterface.h"

namespace kvsim {

// Plain function pointers: they are called through kvusb::call, which on
// 32-bit Windows fits the library's convention whichever it is.
struct RealApi
{
    std::int32_t(*InitDevices)(void) = nullptr;
    std::int32_t(*OpenDevice)(std::int32_t) = nullptr;
    std::int32_t(*CloseDevice)(std::int32_t) = nullptr;
    std::int32_t(*SerialNumber)(std::int32_t, char *, std::int32_t) = nullptr;
    std::int32_t(*DeviceChannels)(std::int32_t) = nullptr;
    std::int32_t(*DeviceModuleType)(std::int32_t) = nullptr;
    std::int32_t(*SetMode)(std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t(*SetNormalPara)(std::int32_t, std::int32_t, const TChannelParams *) = nullptr;
    std::int32_t(*SetNormalCurrent)(std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t(*SetStrobePara)(std::int32_t, std::int32_t, const TChannelParams *) = nullptr;
    std::int32_t(*SetTriggerPara)(std::int32_t, std::int32_t, const TChannelParams *) = nullptr;
    std::int32_t(*ResetDevice)(std::int32_t) = nullptr;
    std::int32_t(*StorePara)(std::int32_t) = nullptr;
    std::int32_t(*RestoreDefault)(std::int32_t) = nullptr;
    std::int32_t(*GetLoadVoltage)(std::int32_t, std::int32_t) = nullptr;
};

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
