#pragma once

// The driver library's exported functions, all bound when the program
// starts. The maker's library and the bundled simulator export the same 15
// C names, declared in the C header Korvane_LEDDriver_SDK.h; the program
// calls them through the pointers of DriverBinding.h, and this header adds
// how it calls them (kvusb::call). Every result is returned raw: the program
// never treats one as a failure.

#include <cstdint>

#include "ChannelRecord.h"
#include "DriverBinding.h"
#include "DriverCall.h"
#include "Korvane_LEDDriver_SDK.h"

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

