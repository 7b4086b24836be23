#pragma once

// How a 32-bit function returns to its caller, found by following its code
// from the entry point: every jump and branch is followed (a jump into other
// code still returns to this function's caller, so its ret counts), calls are
// stepped over. A stdcall function's returns remove its argument bytes
// ("ret 0Ch" for three arguments), a cdecl function's returns are a plain ret.

#include <cstdint>
#include <set>

#include "PeImage.h"

namespace dllcheck {

struct ReturnSummary
{
    bool entryInCode = true;        // false: the address is not in the DLL's code
    bool onlyJumpsElsewhere = false; // the first instruction is a jmp (a thunk)
    std::set<std::uint16_t> popBytes; // what the returns found remove; 0 for a plain ret
    bool unreadableCode = false;    // a path met bytes the decoder cannot read
    bool leftTheCode = false;       // a path jumped outside the DLL's code
    bool unfollowedJumps = false;   // jumps through a register or memory (switch tables)
    bool tooLarge = false;          // the walk stopped at its instruction budget
};

ReturnSummary summariseReturns(const PeImage &image, std::uint32_t entryRva);

} // namespace dllcheck
