#pragma once

// Which LedPanel build fits a driver DLL: its bitness and whether it exports
// the 15 functions under the plain names LedPanel imports. The 32-bit build
// adapts its calls to the DLL's calling convention at run time, so the
// convention decides nothing and is not looked at.

#include <cstdint>
#include <string>
#include <vector>

#include "PeImage.h"

namespace dllcheck {

// The 15 functions' plain names, as Korvane_LEDDriver_SDK.def lists them.
const std::vector<std::string> &driverFunctions();

enum class NameState { Plain, DecoratedOnly, Missing };

struct NameFinding
{
    std::string name;
    NameState state = NameState::Missing;
    std::string decoratedName;   // DecoratedOnly: the name the DLL exports
    std::string forwardedTo;     // Plain, when the export names a function of another DLL
};

enum class Fit { Win64, Win32, None };

struct Verdict
{
    Machine machine = Machine::Other;
    std::uint16_t machineCode = 0;
    bool isDll = false;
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
