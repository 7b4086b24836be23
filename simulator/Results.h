#pragma once

// Results of the simulated device. Counts and handles are zero or positive;
// every failure is one of these distinct negative numbers (see README.md).

#include <cstdint>

namespace kvsim {

constexpr std::int32_t Ok = 0;
constexpr std::int32_t NoDevice = -1;         // OpenDevice: no device attached at that index
constexpr std::int32_t BadHandle = -2;        // handle not returned by OpenDevice, or closed
constexpr std::int32_t BadChannel = -3;       // channel outside 1..channel count
constexpr std::int32_t NullPointer = -4;      // record or buffer pointer is null
constexpr std::int32_t BadArgument = -5;      // mode outside 0..3, buffer size below 1
constexpr std::int32_t OutOfRange = -6;       // a value outside its range; section left unchanged
constexpr std::int32_t Unterminated = -7;     // profile without a 0/0 step in 128 steps
constexpr std::int32_t StoreFailed = -8;      // the memory file could not be written
constexpr std::int32_t RealUnavailable = -9;  // pass-through library not loadable or incomplete
constexpr std::int32_t DeviceBusy = -10;      // OpenDevice: another process holds the store file's devices
constexpr std::int32_t StoreUnusable = -11;   // OpenDevice: the store file or its lock cannot be relied on

}
