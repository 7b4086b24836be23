#pragma once

// The driver library's exported functions, bound when the program loads.
// The maker's library and the bundled simulator export the same 15 C names.
// Every result is returned raw: the program never treats one as a failure.

#include <cstdint>

#include "ChannelRecord.h"
#include "DriverCall.h"

// The program declares the functions without a calling convention: on
// 32-bit Windows it never calls them directly but through kvusb::call, which
// fits stdcall, cdecl and register-convention functions alike. Only a library
// that provides them sets KVUSB_CALL to the convention it builds them in
// (the simulator's 32-bit builds).
#if !defined(KVUSB_CALL)
#define KVUSB_CALL
#endif

// Set only while building a library that provides these functions.
#if defined(KVUSB_BUILDING_LIBRARY)
#if defined(_WIN32)
#define KVUSB_EXPORT __declspec(dllexport)
#else
#define KVUSB_EXPORT __attribute__((visibility("default")))
#endif
#else
#define KVUSB_EXPORT
#endif

extern "C" {

// Initialises the library's devices; returns what the library reports,
// normally the number of attached drivers.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void);

// Opens the driver at deviceIndex; returns the handle for later calls.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(std::int32_t deviceIndex);

// Closes the device; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(std::int32_t handle);

// Writes at most bufferSize bytes of the serial number into buffer, ending a
// shorter one with a zero byte; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(std::int32_t handle, char *buffer,
                                                                 std::int32_t bufferSize);

// Returns the number of output channels.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t handle);

// Returns the module type code: 0 KP, 1 KR, 2 WP, 3 WR, 4 TP, 5 ZP.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t handle);

// Switches a channel to mode 0 disable, 1 normal, 2 strobe or 3 trigger;
// returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t handle, std::int32_t channel,
                                                            std::int32_t mode);

// Reads the normal section of the record; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t handle, std::int32_t channel,
                                                                  const TChannelParams *params);

// Sets a channel's normal-mode current; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t handle, std::int32_t channel,
                                                                     std::int32_t current);

// Reads the strobe section of the record; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t handle, std::int32_t channel,
                                                                  const TChannelParams *params);

// Reads the trigger section of the record; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t handle, std::int32_t channel,
                                                                   const TChannelParams *params);

// Resets the device to its stored settings; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(std::int32_t handle);

// Stores the present settings in the device; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(std::int32_t handle);

// Brings back the factory settings; returns a status code.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t handle);

// Returns the load voltage measured on a channel.
KVUSB_EXPORT std::int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(std::int32_t handle, std::int32_t channel);

}

namespace kvusb {

namespace detail {

template <typename T>
struct Same
{
    using type = T;
};

inline std::uint64_t argumentWord(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }
inline std::uint64_t argumentWord(const void *pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

} // namespace detail

// Calls one of the functions above with its arguments and reports the
// result, the bytes the callee removed from the stack (32-bit Windows) and a
// hardware exception raised inside it (Windows). The function's address is
// that of its import thunk, a bare jump into the library.
template <typename... Params>
CallReport call(std::int32_t (*function)(Params...), typename detail::Same<Params>::type... args)
{
    static_assert(sizeof...(Params) <= 3, "the call routines pass at most three arguments");
    KvusbRawCall raw{};
#if defined(_WIN32)
    const auto address = reinterpret_cast<const void *>(function);
#if defined(_WIN64)
    const std::uint64_t words[3] = {detail::argumentWord(args)...};
    const std::int32_t result = kvusb_call_guarded(address, words, &raw);
#else
    const std::uint32_t words[3] = {static_cast<std::uint32_t>(detail::argumentWord(args))...};
    const std::int32_t result = kvusb_call_any(address, words, sizeof...(Params), &raw);
#endif
#else
    const std::int32_t result = function(args...);
#endif
    return reportOf(result, static_cast<int>(sizeof...(Params)), raw);
}

} // namespace kvusb

