#pragma once

// Decodes one 32-bit x86 instruction far enough to follow a function's
// control flow: its length, whether it returns, jumps, branches or calls,
// the jump's displacement and the bytes a "ret imm16" removes from the stack.
// What the decoder cannot read with certainty (AVX's VEX and EVEX forms, far
// jumps and returns, 16-bit jumps, an instruction cut off by the end of the
// code) gives no instruction at all, so that a guess never becomes a finding.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dllcheck {

enum class Flow {
    Next,           // execution goes on with the following instruction
    Return,         // ret or ret imm16
    Jump,           // jmp with a displacement
    Branch,         // a conditional jump: either the target or the next one
    Call,           // a call; execution comes back to the next instruction
    IndirectJump,   // jmp through a register or memory: the target is unknown
    Stop,           // int3, ud2, hlt, int n: the path ends without returning
};

struct Instruction
{
    std::size_t length = 0;
    Flow flow = Flow::Next;
    std::int32_t displacement = 0;  // Jump, Branch, Call: target minus the next instruction's address
    bool hasTarget = false;         // false for a call through a register or memory
    std::uint16_t popBytes = 0;     // Return: the bytes "ret imm16" removes besides the return address
};

std::optional<Instruction> decodeX86(const std::uint8_t *code, std::size_t available);

} // namespace dllcheck
