#pragma once

// The words for a fault the guard caught (FaultGuard.h), in the Windows
// builds' wording where the fault has a Windows counterpart, for example
// "Access violation at address 00007F3A1C2B1139 in module
// 'libKorvane_LEDDriver_SDK.so'. Read of address 0000000000000000".
// Made without the heap, into a caller's buffer, so that the line of a call
// after which the program must end can be written before anything else.

#include <cstddef>
#include <string>

#include "FaultGuard.h"

namespace kvusb {

enum class FaultTextFor {
    Box, // the module by its file name
    Log, // the box's text and the module's path after it
};

// Writes the text into text[0..size) with its terminating 0 (cut to fit)
// and returns its length.
std::size_t writeFaultText(const LinuxFault &fault, FaultTextFor use, char *text, std::size_t size);

std::string faultText(const LinuxFault &fault, FaultTextFor use);

// The address the text names for the fault: a breakpoint's own, the
// instruction's elsewhere.
std::uintptr_t reportedFaultAddress(const LinuxFault &fault);

} // namespace kvusb
