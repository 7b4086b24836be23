#pragma once

// Which LedPanel build fits a driver DLL: its bitness, whether it exports the
// 15 functions under the plain names LedPanel imports, and for a 32-bit DLL
// the calling convention its code shows.

#include <cstdint>
#include <string>
#include <vector>

#include "PeImage.h"

namespace dllcheck {

struct DriverFunction
{
    const char *name;
    std::uint32_t argumentBytes;   // what a 32-bit caller pushes
};

// The 15 functions, as Korvane_LEDDriver_SDK.def lists them.
const std::vector<DriverFunction> &driverFunctions();

enum class NameState { Plain, DecoratedOnly, Missing };

struct NameFinding
{
    DriverFunction function;
    NameState state = NameState::Missing;
    std::string decoratedName;   // DecoratedOnly: the name the DLL exports
};

enum class CodeFinding {
    NoArguments,     // both conventions return with a plain ret: it tells nothing
    Stdcall,         // ret N with N the argument bytes
    Cdecl,           // plain ret
    OtherPop,        // ret N with another N: the function takes other arguments
    Forwarded,       // the export names a function of another DLL
    OnlyJumpsElsewhere,
    NotInCode,
    NoReturnFound,
    MixedReturns,
    UnreadableCode,
};

struct FunctionFinding
{
    DriverFunction function;
    CodeFinding finding = CodeFinding::NoReturnFound;
    std::uint16_t popBytes = 0;   // Stdcall, OtherPop
    std::string forwardedTo;      // Forwarded
};

enum class Convention { NotJudged, Stdcall, Cdecl, CannotTell };

enum class Fit { Win64, Win32Stdcall, Win32Cdecl, Win32EitherConvention, None };

struct Verdict
{
    Machine machine = Machine::Other;
    std::uint16_t machineCode = 0;
    bool isDll = false;
    std::vector<NameFinding> names;
    std::vector<FunctionFinding> functions;   // 32-bit DLLs with every plain name only
    Convention convention = Convention::NotJudged;
    bool argumentsDiffer = false;             // some function removes other bytes than LedPanel passes
    Fit fit = Fit::None;
};

Verdict judge(const PeImage &image);

// 0 when a zip fits, 1 when none does, 2 when one of the 32-bit zips fits
// but the code does not show which.
int exitCodeFor(Fit fit);
constexpr int ExitCannotRead = 3;

} // namespace dllcheck
