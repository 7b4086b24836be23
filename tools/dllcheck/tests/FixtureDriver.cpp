// A stand-in driver DLL for the check's tests, built by tools/dllcheck/tests/check.py
// with mingw-w64 in each form a maker's DLL may take: 32-bit stdcall with
// plain names (--kill-at), decorated ones or both (--add-stdcall-alias),
// 32-bit cdecl, 64-bit, with one function left out
// (FIXTURE_WITHOUT_LOAD_VOLTAGE), and with SetMode built for two arguments
// (FIXTURE_SET_MODE_OF_TWO). What the bodies compute does not matter: the
// check reads the headers and the export table.

#include <cstring>

#if defined(FIXTURE_SET_MODE_OF_TWO)
// The header's three-argument SetMode under another name, so that this one
// can have two.
#define KVUSB_LEDDriverSetMode KVUSB_LEDDriverSetMode_asDeclared
#include "Dllinterface.h"
#undef KVUSB_LEDDriverSetMode
#else
#include "Dllinterface.h"
#endif

namespace {

std::int32_t deviceCount = 0;
std::int32_t modes[8];

__attribute__((noinline)) std::int32_t checked(std::int32_t handle, std::int32_t channel)
{
    if (handle != 1)
        return -1;
    return channel >= 0 && channel < 8 ? 0 : -2;
}

} // namespace

extern "C" {

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void)
{
    deviceCount = 1;
    return deviceCount;
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(std::int32_t deviceIndex)
{
    return deviceIndex < deviceCount ? 1 : -1;
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(std::int32_t handle) { return checked(handle, 0); }

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(std::int32_t handle, char *buffer,
                                                                 std::int32_t bufferSize)
{
    static const char serial[] = "FIXTURE-0001";
    if (checked(handle, 0) != 0 || !buffer)
        return -1;
    std::int32_t index = 0;
    for (; index < bufferSize && serial[index] != '\0'; ++index)
        buffer[index] = serial[index];
    if (index < bufferSize)
        buffer[index] = '\0';
    return 0;
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t handle)
{
    return checked(handle, 0) == 0 ? 4 : -1;
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t handle)
{
    return checked(handle, 0) == 0 ? 2 : -1;
}

#if defined(FIXTURE_SET_MODE_OF_TWO)
// Built for two arguments: its decorated name says 8 bytes, where LedPanel
// passes 12.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t handle, std::int32_t channel)
{
    return checked(handle, channel);
}
#else
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t handle, std::int32_t channel,
                                                            std::int32_t mode)
{
    const std::int32_t status = checked(handle, channel);
    if (status != 0)
        return status;
    switch (mode) {
    case 0: modes[channel] = 10; break;
    case 1: modes[channel] = 21; break;
    case 2: modes[channel] = 32; break;
    case 3: modes[channel] = 43; break;
    case 4: modes[channel] = 54; break;
    case 5: modes[channel] = 65; break;
    default: return -3;
    }
    return 0;
}
#endif

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t handle, std::int32_t channel,
                                                                  const TChannelParams *params)
{
    if (!params)
        return -4;
    std::int32_t sum = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(params);
    for (std::size_t index = 0; index < sizeof(TChannelParams); index += 64)
        sum += bytes[index];
    return checked(handle, channel) + (sum & 0);
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t handle, std::int32_t channel,
                                                                     std::int32_t current)
{
    return current < 0 ? -5 : checked(handle, channel);
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t handle, std::int32_t channel,
                                                                  const TChannelParams *params)
{
    return params ? checked(handle, channel) : -4;
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t handle, std::int32_t channel,
                                                                   const TChannelParams *params)
{
    TChannelParams copy;
    if (!params)
        return -4;
    std::memcpy(&copy, params, sizeof copy);
    return checked(handle, channel);
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(std::int32_t handle)
{
    std::memset(modes, 0, sizeof modes);
    return checked(handle, 0);
}

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(std::int32_t handle) { return checked(handle, 0); }

KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t handle)
{
    return KVUSB_LEDDriverResetDevice(handle);
}

#if !defined(FIXTURE_WITHOUT_LOAD_VOLTAGE)
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(std::int32_t handle, std::int32_t channel)
{
    return checked(handle, channel) == 0 ? 12000 + modes[channel] : -1;
}
#endif

}
