#pragma once

// Which LedPanel build fits a driver DLL: its bitness and whether it exports
// the 15 functions under the plain names LedPanel imports. The 32-bit build
// adapts its calls to the DLL's calling convention at run time, so the
// convention decides nothing. What does decide is a 32-bit stdcall function
// taking other argument bytes than LedPanel passes, which its decorated
// twin (KVUSB_LEDDriverSetMode@8 beside KVUSB_LEDDriverSetMode) shows.

#include <cstdint>
#include <string>
#include <vector>

#include "PeImage.h"

namespace dllcheck {

struct DriverFunction
{
    std::string name;            // the plain name, as DriverFunctions.h lists it
    int passedBytes = 0;         // what the 32-bit LedPanel passes: 4 per argument
};

// The 15 functions LedPanel imports.
const std::vector<DriverFunction> &driverFunctions();

enum class NameState { Plain, DecoratedOnly, Missing };

// A decorated name "_Name@N" or "Name@N" and its N, the argument bytes a
// stdcall function of that name takes off the stack, as the name writes it.
struct DecoratedTwin
{
    std::string name;
    std::string bytes;
};

struct NameFinding
{
    std::string name;
    NameState state = NameState::Missing;
    std::string decoratedName;   // DecoratedOnly: the name the DLL exports
    std::string forwardedTo;     // Plain, when the export names a function of another DLL
    int passedBytes = 0;
    // 32-bit, Plain: the decorated twins whose bytes differ from passedBytes.
    std::vector<DecoratedTwin> misfittingTwins;
};

enum class Fit { Win64, Win32, None };

struct Verdict
{
    Machine machine = Machine::Other;
    std::uint16_t machineCode = 0;
    std::vector<NameFinding> names;
    Fit fit = Fit::None;
};

Verdict judge(const PeImage &image);

// The program's exit codes. 2 once meant "a 32-bit zip fits, but which
// convention cannot be told"; it is retired and never returned, so that a
// script written for it does not read a new meaning into it.
constexpr int ExitFits = 0;
constexpr int ExitNoneFits = 1;
constexpr int ExitCannotRead = 3;
constexpr int ExitUsageError = 4;

int exitCodeFor(Fit fit);

} // namespace dllcheck
