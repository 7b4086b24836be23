#pragma once

// Driver calls made by the click handlers: a call whose function faulted
// inside the library, or took other bytes off the stack than its arguments'
// (32-bit Windows), ends the handler with a Failure, so nothing from it is
// shown or stored and the handler's later calls are not made.

#include <QString>

#include <cstdint>

#include "Dllinterface.h"

// The failure text of a call that faulted or did not fit; empty when it did.
QString callFailureText(const char *functionName, const kvusb::CallReport &report);

// Throws Failure(callFailureText(...)) when that is not empty.
void throwIfCallFailed(const char *functionName, const kvusb::CallReport &report);

template <typename... Params, typename... Args>
std::int32_t callDriver(const char *functionName, std::int32_t (*function)(Params...), Args... args)
{
    const kvusb::CallReport report = kvusb::call(function, args...);
    throwIfCallFailed(functionName, report);
    return report.result;
}

// CALL_DRIVER(KVUSB_LEDDriverSetMode, handle, channel, mode): the function
// named in a failure as it is in the library.
#define CALL_DRIVER(function, ...) callDriver(#function, function, ##__VA_ARGS__)
