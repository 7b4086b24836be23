// A driver library that lacks GetLoadVoltage: the simulator's pass-through
// and the program's loader must both refuse it.

#include "Dllinterface.h"

extern "C" {
std::int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void) { return 1; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(std::int32_t) { return 1; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(std::int32_t, char *, std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t) { return 1; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t, std::int32_t, const TChannelParams *) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t, std::int32_t, const TChannelParams *) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t, std::int32_t, const TChannelParams *) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(std::int32_t) { return 0; }
std::int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t) { return 0; }
}
