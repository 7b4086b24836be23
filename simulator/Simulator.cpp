// A stand-in for the maker's driver library: one attached device with four
// channels, enough for every identity button to show something.

#include <cstring>

#include "Dllinterface.h"

namespace {
constexpr std::int32_t DeviceHandle = 1;
constexpr char SerialNumber[] = "KV-SIM-0001";
}

extern "C" {

std::int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void) { return 1; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(std::int32_t deviceIndex) { return deviceIndex == 0 ? DeviceHandle : 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(std::int32_t) { return 0; }

std::int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(std::int32_t, char *buffer, std::int32_t bufferSize)
{
    if (buffer == nullptr || bufferSize <= 0)
        return -1;
    std::strncpy(buffer, SerialNumber, static_cast<std::size_t>(bufferSize));
    return 0;
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t) { return 4; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t, std::int32_t, const TChannelParams *) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t, std::int32_t, const TChannelParams *) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t, std::int32_t, const TChannelParams *) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(std::int32_t, std::int32_t) { return 0; }
}
