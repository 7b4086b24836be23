#pragma once

// Driver calls made by the click handlers: each one goes into the call log
// (CallLog.h) with its arguments, result and duration, and a call whose
// function faulted inside the library, or took other bytes off the stack
// than its arguments' (32-bit Windows), ends the handler with a Failure, so
// nothing from it is shown or stored and the handler's later calls are not
// made.

#include <QString>

#include <chrono>
#include <cstdint>
#include <string>

#include "CallInputFilter.h"
#include "CallText.h"
#include "DriverCall.h"

// The failure text of a call that faulted or did not fit; empty when it did.
QString callFailureText(const char *functionName, const kvusb::CallReport &report);

// Logs what a call answered: its result, what it left behind (output) or
// its failure text, and on 32-bit Windows, at a function's first call, the
// convention it showed. Then throws Failure with the failure text, if any.
void logAnsweredCall(const char *functionName, const kvusb::CallReport &report, const std::string &output,
                     std::chrono::microseconds duration);

// Starts the call's line in the log; the file log has it before the call runs.
void logCallStart(const calltext::Call &call);

// After a fault the program cannot survive (Linux: one outside the driver
// library's own code, which may have left the heap or a lock held), ends the
// file log's open line with the fault's text, with write() alone, before
// anything else runs that could take the heap or a lock.
void endLogLineIfTheFaultEndsTheProgram(const kvusb::CallReport &report, std::chrono::microseconds duration);

template <typename... Params, typename... Args>
std::int32_t callDriver(const char *functionName, std::int32_t (*function)(Params...), Args... args)
{
    logCallStart(calltext::describeCall(functionName, args...));
    const auto start = std::chrono::steady_clock::now();
    const kvusb::CallReport report = kvusb::call(function, args...);
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    endLogLineIfTheFaultEndsTheProgram(report, duration);
    noteDriverCallEnd(functionName, duration);
    // A call that faulted left nothing to show.
    const std::string output = report.faulted() ? std::string() : calltext::outputOf(functionName, report.result, args...);
    logAnsweredCall(functionName, report, output, duration);
    return report.result;
}

// CALL_DRIVER(KVUSB_LEDDriverSetMode, handle, channel, mode): the function
// as bound (DriverBinding.h), named in the log and a failure as it is in the
// library.
#define CALL_DRIVER(function, ...) callDriver(#function, kvusb::bound.function, ##__VA_ARGS__)
