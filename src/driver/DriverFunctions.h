#pragma once

// The driver library's 15 functions in one table, from which the program's
// binding, the simulator's pass-through, the call text, the DLL check and the
// test drivers take their lists. Korvane_LEDDriver_SDK.h keeps its plain C
// declarations, the ones a library is built against; this header checks that
// the table declares the same functions. Korvane_LEDDriver_SDK.def and the
// Linux version script made from it are held against the table by the test
// driver_function_lists (tests/driver/check_driver_function_lists.py).

#include <cstdint>
#include <type_traits>

#include "Korvane_LEDDriver_SDK.h"

// X(name, bytes, parameters, arguments) for each of the 15 functions, in the
// header's order. Every function returns std::int32_t.
//   name        the exported C name;
//   bytes       the bytes of arguments a 32-bit Windows caller pushes, 4 per
//               argument: the "@N" of the .def and of a decorated stdcall name;
//   parameters  the parameter list, each parameter named as the call log and
//               the simulator's trace show it (a record parameter after the
//               section of the record the function reads);
//   arguments   the same names as an argument list, for passing them on.
#define KVUSB_DRIVER_FUNCTIONS(X)                                                                                    \
    X(KVUSB_LEDDriverInitDevices, 0,                                                                                 \
      (void), ())                                                                                                    \
    X(KVUSB_LEDDriverOpenDevice, 4,                                                                                  \
      (std::int32_t index), (index))                                                                                 \
    X(KVUSB_LEDDriverCloseDevice, 4,                                                                                 \
      (std::int32_t handle), (handle))                                                                               \
    X(KVUSB_LEDDriverSerialNumber, 12,                                                                               \
      (std::int32_t handle, char *buffer, std::int32_t size), (handle, buffer, size))                                \
    X(KVUSB_LEDDriverDeviceChannels, 4,                                                                              \
      (std::int32_t handle), (handle))                                                                               \
    X(KVUSB_LEDDriverDeviceModuleType, 4,                                                                            \
      (std::int32_t handle), (handle))                                                                               \
    X(KVUSB_LEDDriverSetMode, 12,                                                                                    \
      (std::int32_t handle, std::int32_t channel, std::int32_t mode), (handle, channel, mode))                       \
    X(KVUSB_LEDDriverSetNormalPara, 12,                                                                              \
      (std::int32_t handle, std::int32_t channel, const TChannelParams *normal), (handle, channel, normal))          \
    X(KVUSB_LEDDriverSetNormalCurrent, 12,                                                                           \
      (std::int32_t handle, std::int32_t channel, std::int32_t current), (handle, channel, current))                 \
    X(KVUSB_LEDDriverSetStrobePara, 12,                                                                              \
      (std::int32_t handle, std::int32_t channel, const TChannelParams *strobe), (handle, channel, strobe))          \
    X(KVUSB_LEDDriverSetTriggerPara, 12,                                                                             \
      (std::int32_t handle, std::int32_t channel, const TChannelParams *trigger), (handle, channel, trigger))        \
    X(KVUSB_LEDDriverResetDevice, 4,                                                                                 \
      (std::int32_t handle), (handle))                                                                               \
    X(KVUSB_LEDDriverStorePara, 4,                                                                                   \
      (std::int32_t handle), (handle))                                                                               \
    X(KVUSB_LEDDriverRestoreDefault, 4,                                                                              \
      (std::int32_t handle), (handle))                                                                               \
    X(KVUSB_LEDDriverGetLoadVoltage, 8,                                                                              \
      (std::int32_t handle, std::int32_t channel), (handle, channel))

namespace kvusb {

// One plain pointer per function, of the table's type and named after it.
// Plain, without a calling convention: the pointers are called through
// kvusb::call, which on 32-bit Windows fits whichever the library uses.
struct FunctionPointers
{
#define KVUSB_POINTER_MEMBER(name, bytes, parameters, arguments) std::int32_t(*name) parameters = nullptr;
    KVUSB_DRIVER_FUNCTIONS(KVUSB_POINTER_MEMBER)
#undef KVUSB_POINTER_MEMBER
};

namespace detail {

// The bytes a 32-bit caller pushes for a function of this type: every
// argument is one 4-byte word.
template <typename Function>
struct PushedBytes;

template <typename... Params>
struct PushedBytes<std::int32_t(Params...)>
{
    static constexpr int value = 4 * static_cast<int>(sizeof...(Params));
};

} // namespace detail

} // namespace kvusb

// The table's bytes are its parameters' words.
#define KVUSB_CHECK_BYTES(name, bytes, parameters, arguments)                                                        \
    static_assert(kvusb::detail::PushedBytes<std::int32_t parameters>::value == (bytes),                             \
                  #name ": the table's argument bytes are not 4 per parameter");
KVUSB_DRIVER_FUNCTIONS(KVUSB_CHECK_BYTES)
#undef KVUSB_CHECK_BYTES

// The table's functions are the header's. Checked where the header declares
// them as every caller sees them, without a calling convention: a library
// that provides them may build them in one (KVUSB_CALL).
#if !defined(KVUSB_BUILDING_LIBRARY)
#define KVUSB_CHECK_DECLARATION(name, bytes, parameters, arguments)                                                  \
    static_assert(std::is_same_v<decltype(&::name), std::int32_t(*) parameters>,                                     \
                  #name ": Korvane_LEDDriver_SDK.h declares it otherwise than the table");
KVUSB_DRIVER_FUNCTIONS(KVUSB_CHECK_DECLARATION)
#undef KVUSB_CHECK_DECLARATION
#endif
