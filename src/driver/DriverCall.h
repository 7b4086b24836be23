#pragma once

// How the program calls into the driver library (kvusb::call), and what a
// call reports besides its result. On 32-bit Windows every call goes through
// kvusb_call_any (CallRoutine32.asm), which fits functions built in stdcall,
// cdecl and Pascal's register convention alike and measures the bytes the
// callee took off the stack; on 64-bit Windows through kvusb_call_guarded
// (CallGuard64.asm), a plain call inside a frame that catches the exceptions
// the library leaves unhandled; elsewhere through kvusb::callTrapping
// (FaultGuard.h), which catches a fault signal raised inside the library.

#include <cstdint>
#include <string>
#if !defined(_WIN32)
#include <tuple>

#include "FaultGuard.h"
#endif

extern "C" {

// Filled by the call routines; the field order is the routines' own.
struct KvusbRawCall
{
    std::int32_t removedBytes;
    std::uint32_t faultCode;      // 0 unless the callee left an exception unhandled
    std::uintptr_t faultAddress;
    std::uintptr_t accessKind;    // an access violation's: 0 read, 1 write, 8 execute
    std::uintptr_t accessAddress;
};

#if defined(_WIN32) && !defined(_WIN64)
std::int32_t kvusb_call_any(const void *function, const std::uint32_t args[3], std::uint32_t count,
                            KvusbRawCall *call);
#elif defined(_WIN64)
std::int32_t kvusb_call_guarded(const void *function, const std::uint64_t args[3], KvusbRawCall *call);
#endif
}

namespace kvusb {

// Whether the call routine measures what a callee removes from the stack:
// only 32-bit x86 has callee-cleaned conventions.
#if defined(_WIN32) && !defined(_WIN64)
constexpr bool MeasuresRemovedBytes = true;
#else
constexpr bool MeasuresRemovedBytes = false;
#endif

struct CallReport
{
    std::int32_t result = 0;      // meaningless when the call faulted or did not fit
    int passedBytes = 0;          // 4 for each argument, as a 32-bit caller pushes them
    int removedBytes = 0;
    std::uint32_t faultCode = 0;
    std::uintptr_t faultAddress = 0;
    std::uintptr_t accessKind = 0;
    std::uintptr_t accessAddress = 0;
#if !defined(_WIN32)
    LinuxFault linuxFault; // the fault signal the guard caught; faultCode is its number
#endif

    bool faulted() const { return faultCode != 0; }
    // A stdcall callee removes its arguments, a cdecl or register one none.
    bool fits() const { return removedBytes == 0 || removedBytes == passedBytes; }
    // What the callee showed of its convention; the two without a pop look
    // the same from outside, and both are served.
    const char *conventionShown() const { return removedBytes == 0 ? "cdecl or register" : "stdcall"; }
};

CallReport reportOf(std::int32_t result, int argumentCount, const KvusbRawCall &raw);

// The text the platform gives such an exception, for example
// "Access violation at address 6B4C1234 in module 'Korvane_LEDDriver_SDK.dll'.
// Read of address 00000000"; addresses have as many hexadecimal digits as a
// pointer has nibbles. An empty module name leaves the module out.
std::string faultText(const CallReport &report, const std::string &moduleName, int pointerBytes = sizeof(void *));

// The file name of the module holding the faulting instruction (Windows), or "".
std::string faultingModuleName(const CallReport &report);

#if defined(_WIN32)
// What Windows raises when a thread's stack runs into its end.
constexpr std::uint32_t StackOverflowCode = 0xC00000FD;

// After a stack overflow inside the library, once the call routine has
// unwound back to the caller: puts the stack's guard page back, so that the
// next overflow is caught as this one was. Ends the program at once where
// the stack has no room left for one (DriverCall.cpp).
void rearmStackGuard();
#endif

namespace detail {

template <typename T>
struct Same
{
    using type = T;
};

inline std::uint64_t argumentWord(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }
inline std::uint64_t argumentWord(const void *pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

#if !defined(_WIN32)
// A call's function and arguments, for the guard's one non-template routine
// to make the call through callBound. Trivially destructible: the guard's
// jump back leaves its frame without running anything of it.
template <typename... Params>
struct BoundCall
{
    std::int32_t (*function)(Params...);
    std::tuple<Params...> arguments;
};

template <typename... Params>
std::int32_t callBound(const void *context)
{
    const auto &bound = *static_cast<const BoundCall<Params...> *>(context);
    return std::apply(bound.function, bound.arguments);
}
#endif

} // namespace detail

// Calls one of the driver library's functions with its arguments and reports
// the result, the bytes the callee removed from the stack (32-bit Windows)
// and an exception raised inside it and left unhandled (Windows) or a fault
// signal raised inside it (Linux). On Windows the function's address is that
// of its import thunk, a bare jump into the library.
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
    if (raw.faultCode == StackOverflowCode)
        rearmStackGuard();
    return reportOf(result, static_cast<int>(sizeof...(Params)), raw);
#else
    const detail::BoundCall<Params...> bound{function, {args...}};
    LinuxFault fault;
    const std::int32_t result = callTrapping(&detail::callBound<Params...>, &bound,
                                             reinterpret_cast<const void *>(function), &fault);
    CallReport report = reportOf(result, static_cast<int>(sizeof...(Params)), raw);
    report.faultCode = static_cast<std::uint32_t>(fault.signalNumber);
    report.faultAddress = fault.instruction;
    report.accessAddress = fault.address;
    report.linuxFault = fault;
    return report;
#endif
}

} // namespace kvusb
