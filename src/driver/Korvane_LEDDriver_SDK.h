/* The driver library's interface in C: the record three of its functions
 * read and its 15 exported functions, nothing else. A library that stands
 * in for the maker's is written against this header alone; the program's
 * C++ side includes it through Dllinterface.h. Every result is returned
 * raw: the program never treats one as a failure. */
#ifndef KORVANE_LEDDRIVER_SDK_H
#define KORVANE_LEDDRIVER_SDK_H

#include <stdint.h>

/* The drive-settings record, shared byte for byte with the library: every
 * field a little-endian signed 32-bit integer, naturally aligned, with no
 * padding (2072 bytes; ChannelRecord.h checks the offsets). */
#define KVUSB_PROFILE_STEPS 128

typedef struct TProfileStep
{
    int32_t Current;
    int32_t Duration;
} TProfileStep;

typedef struct TChannelParams
{
    int32_t NormalCurrentMax;
    int32_t NormalCurrentSet;

    int32_t StrobeCurrentMax;
    int32_t StrobeRepeatCount;
    TProfileStep StrobeProfile[KVUSB_PROFILE_STEPS];

    int32_t TriggerCurrentMax;
    int32_t TriggerPolarity;
    TProfileStep TriggerProfile[KVUSB_PROFILE_STEPS];
} TChannelParams;

/* The program declares the functions without a calling convention: on
 * 32-bit Windows it never calls them directly but through kvusb::call, which
 * fits stdcall, cdecl and register-convention functions alike. Only a library
 * that provides them sets KVUSB_CALL to the convention it builds them in. */
#if !defined(KVUSB_CALL)
#define KVUSB_CALL
#endif

/* Set only while building a library that provides these functions. */
#if defined(KVUSB_BUILDING_LIBRARY)
#if defined(_WIN32)
#define KVUSB_EXPORT __declspec(dllexport)
#else
#define KVUSB_EXPORT __attribute__((visibility("default")))
#endif
#else
#define KVUSB_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the library's devices; returns what the library reports,
 * normally the number of attached drivers. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void);

/* Opens the driver at deviceIndex; returns the handle for later calls. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(int32_t deviceIndex);

/* Closes the device; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(int32_t handle);

/* Writes at most bufferSize bytes of the serial number into buffer, ending a
 * shorter one with a zero byte; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(int32_t handle, char *buffer, int32_t bufferSize);

/* Returns the number of output channels. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(int32_t handle);

/* Returns the module type code: 0 KP, 1 KR, 2 WP, 3 WR, 4 TP, 5 ZP. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(int32_t handle);

/* Switches a channel to mode 0 disable, 1 normal, 2 strobe or 3 trigger;
 * returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(int32_t handle, int32_t channel, int32_t mode);

/* Reads the normal section of the record; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(int32_t handle, int32_t channel,
                                                             const TChannelParams *params);

/* Sets a channel's normal-mode current; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(int32_t handle, int32_t channel, int32_t current);

/* Reads the strobe section of the record; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(int32_t handle, int32_t channel,
                                                             const TChannelParams *params);

/* Reads the trigger section of the record; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(int32_t handle, int32_t channel,
                                                              const TChannelParams *params);

/* Resets the device to its stored settings; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(int32_t handle);

/* Stores the present settings in the device; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(int32_t handle);

/* Brings back the factory settings; returns a status code. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(int32_t handle);

/* Returns the load voltage measured on a channel. */
KVUSB_EXPORT int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(int32_t handle, int32_t channel);

#ifdef __cplusplus
}
#endif

#endif
