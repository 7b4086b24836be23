#pragma once

// Forwarding to the maker's real library, loaded once from a path. The
// library is never unloaded: the program may call in until it exits.

#include <string>

#include "Dllinterface.h"

namespace kvsim {

struct RealApi
{
    std::int32_t(KVUSB_CALL *InitDevices)(void) = nullptr;
    std::int32_t(KVUSB_CALL *OpenDevice)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *CloseDevice)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *SerialNumber)(std::int32_t, char *, std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *DeviceChannels)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *DeviceModuleType)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *SetMode)(std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *SetNormalPara)(std::int32_t, std::int32_t, const TChannelParams *) = nullptr;
    std::int32_t(KVUSB_CALL *SetNormalCurrent)(std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *SetStrobePara)(std::int32_t, std::int32_t, const TChannelParams *) = nullptr;
    std::int32_t(KVUSB_CALL *SetTriggerPara)(std::int32_t, std::int32_t, const TChannelParams *) = nullptr;
    std::int32_t(KVUSB_CALL *ResetDevice)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *StorePara)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *RestoreDefault)(std::int32_t) = nullptr;
    std::int32_t(KVUSB_CALL *GetLoadVoltage)(std::int32_t, std::int32_t) = nullptr;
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
