/*
 * Reads one instruction from left to right: prefixes, opcode, ModRM with its addressing bytes,
 * then the immediate. The opcode tables give a Form, which says what bytes follow and how control
 * goes on; a few opcodes get their final Form only from the ModRM byte. The position moves forward
 * only after a check against the available bytes, and any doubt ends in no instruction. No state
 * is kept between calls, so callers step through code by adding the returned length.
 */
#include "X86Decoder.h"

namespace dllcheck {

namespace {

// The processor's own limit for one instruction, prefixes included.
constexpr std::size_t MaxInstructionLength = 15;

// How an opcode continues after its opcode bytes.
enum Immediate : int {
    // Values from 0 up are byte counts that immediateLength returns as they are. The negative ones
    // are markers whose size it works out, so a new marker needs its own case there.
    NoImmediate = 0,
    Imm8 = 1,
    Imm16 = 2,
    ImmOperand = -1,    // 4 bytes, 2 with the operand-size prefix
    ImmAddress = -2,    // a memory offset: 4 bytes, 2 with the address-size prefix
    ImmEnter = -3,      // enter: imm16 and imm8
};

// What the opcode alone tells. An invalid form makes decodeX86 decline, whatever the other fields
// hold.
struct Form
{
    bool valid = true;
    bool modrm = false;
    int immediate = NoImmediate;
    Flow flow = Flow::Next;
};

constexpr Form invalid() { return Form{false, false, NoImmediate, Flow::Next}; }
constexpr Form plain(int immediate = NoImmediate, Flow flow = Flow::Next) { return Form{true, false, immediate, flow}; }
constexpr Form withModrm(int immediate = NoImmediate) { return Form{true, true, immediate, Flow::Next}; }

// The two flags change the sizes of later fields; the other prefixes matter only through count,
// which ends up in the instruction's length.
struct Prefixes
{
    bool operandSize = false;
    bool addressSize = false;
    std::size_t count = 0;
};

bool isPrefix(std::uint8_t byte)
{
    switch (byte) {
    case 0xF0: case 0xF2: case 0xF3:
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67:
        return true;
    default:
        return false;
    }
}

// The one-byte opcode map; FF, F6 and F7 are completed once the ModRM byte is known.
Form oneByteForm(std::uint8_t op)
{
    // The arithmetic opcodes repeat in blocks of eight, so the low three bits give the form: 0x05
    // and 0x2D both end in 5 and take a full-size immediate. The prefixes in this range and 0x0F
    // are dealt with before this function is called.
    if (op < 0x40) {
        switch (op & 0x07) {
        case 0: case 1: case 2: case 3: return withModrm();
        case 4: return plain(Imm8);
        case 5: return plain(ImmOperand);
        default: return plain();   // push/pop segment, daa, das, aaa, aas
        }
    }
    if (op < 0x60)
        return plain();
    if (op >= 0x70 && op <= 0x7F)
        return plain(Imm8, Flow::Branch);
    if (op >= 0x84 && op <= 0x8F)
        return withModrm();
    // The range stops before 0x9A, the far call, which falls through to the default and is
    // declined.
    if (op >= 0x91 && op <= 0x99)
        return plain();
    if (op >= 0xB0 && op <= 0xB7)
        return plain(Imm8);
    if (op >= 0xB8 && op <= 0xBF)
        return plain(ImmOperand);
    if (op >= 0xD8 && op <= 0xDF)
        return withModrm();   // x87
    if (op >= 0xE0 && op <= 0xE3)
        return plain(Imm8, Flow::Branch);   // loop, loope, loopne, jecxz

    switch (op) {
    case 0x60: case 0x61: return plain();
    case 0x62: case 0x63: return withModrm();
    case 0x68: return plain(ImmOperand);
    case 0x69: return withModrm(ImmOperand);
    case 0x6A: return plain(Imm8);
    case 0x6B: return withModrm(Imm8);
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return plain();
    case 0x80: case 0x82: case 0x83: return withModrm(Imm8);
    case 0x81: return withModrm(ImmOperand);
    case 0x90: return plain();
    case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: return plain();
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: return plain(ImmAddress);
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: return plain();
    case 0xA8: return plain(Imm8);
    case 0xA9: return plain(ImmOperand);
    case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: return plain();
    case 0xC0: case 0xC1: return withModrm(Imm8);
    // Only the near returns are listed. The far ones also remove a segment from the stack, so
    // counting them would give a wrong finding.
    case 0xC2: return plain(Imm16, Flow::Return);
    case 0xC3: return plain(NoImmediate, Flow::Return);
    case 0xC4: case 0xC5: return withModrm();   // les, lds (VEX is refused by the caller)
    case 0xC6: return withModrm(Imm8);
    case 0xC7: return withModrm(ImmOperand);
    case 0xC8: return plain(ImmEnter);
    case 0xC9: return plain();
    case 0xCC: return plain(NoImmediate, Flow::Stop);
    case 0xCD: return plain(Imm8, Flow::Stop);   // int n: in a DLL, a fast-fail or a break
    case 0xCE: return plain();
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: return withModrm();
    case 0xD4: case 0xD5: return plain(Imm8);
    case 0xD6: case 0xD7: return plain();
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: return plain(Imm8);
    case 0xE8: return plain(ImmOperand, Flow::Call);
    case 0xE9: return plain(ImmOperand, Flow::Jump);
    case 0xEB: return plain(Imm8, Flow::Jump);
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return plain();
    case 0xF1: case 0xF4: return plain(NoImmediate, Flow::Stop);   // int1, hlt
    case 0xF5: return plain();
    case 0xF6: case 0xF7: case 0xFE: case 0xFF: return withModrm();
    case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: return plain();
    default: return invalid();   // far calls, jumps and returns, iret, into's neighbours
    }
}

// The map after 0F; 0F 38 and 0F 3A are handled by the caller.
Form twoByteForm(std::uint8_t op)
{
    if (op >= 0x80 && op <= 0x8F)
        return plain(ImmOperand, Flow::Branch);
    // The gaps are deliberate: 0x77 has no ModRM byte, 0xBA has an immediate after it, and 0x24 to
    // 0x27 are declined. The switch below settles what these ranges leave out.
    if ((op >= 0x10 && op <= 0x23) || (op >= 0x28 && op <= 0x2F) || (op >= 0x40 && op <= 0x6F)
        || (op >= 0x74 && op <= 0x76) || op == 0x78 || op == 0x79 || (op >= 0x7C && op <= 0x7F)
        || (op >= 0x90 && op <= 0x9F) || (op >= 0xB0 && op <= 0xB9) || (op >= 0xBB && op <= 0xC1)
        || op >= 0xD0)
        return withModrm();
    if ((op >= 0x30 && op <= 0x37) || (op >= 0xC8 && op <= 0xCF))
        return plain();   // rdtsc and friends, bswap

    switch (op) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x0D: return withModrm();
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0E: return plain();
    case 0x0B: return plain(NoImmediate, Flow::Stop);   // ud2
    case 0x0F: return withModrm(Imm8);                  // 3DNow!: the opcode follows as an imm8
    case 0x70: case 0x71: case 0x72: case 0x73: return withModrm(Imm8);
    case 0x77: return plain();
    case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA: return plain();
    case 0xA3: case 0xA5: case 0xAB: case 0xAD: case 0xAE: case 0xAF: return withModrm();
    case 0xA4: case 0xAC: case 0xBA: return withModrm(Imm8);
    case 0xC2: case 0xC4: case 0xC5: case 0xC6: return withModrm(Imm8);
    case 0xC3: case 0xC7: return withModrm();
    default: return invalid();
    }
}

// The length of a ModRM byte with its SIB byte and displacement, or nothing
// when they run past the available bytes.
std::optional<std::size_t> modrmLength(const std::uint8_t *code, std::size_t available, bool addressSize16)
{
    if (available < 1)
        return std::nullopt;
    const std::uint8_t modrm = code[0];
    const int mod = modrm >> 6;
    const int rm = modrm & 0x07;
    std::size_t length = 1;
    // With mod 3 the operand is a register, so neither SIB byte nor displacement follows.
    if (mod == 3)
        return length;
    // 16-bit addressing has no SIB byte, and its bare-address form is rm 6 instead of rm 5.
    if (addressSize16) {
        if (mod == 1)
            length += 1;
        else if (mod == 2 || (mod == 0 && rm == 6))
            length += 2;
    } else {
        // rm 4 announces a SIB byte. Under mod 0, a SIB base of 5 means a 4-byte displacement in
        // place of a base register; under mod 1 and 2 the code below adds the displacement. For 8B
        // 44 24 04 the ModRM byte 44 has mod 1 and rm 4, so the length is 1 + 1 + 1 = 3, and 4
        // with the opcode.
        if (rm == 4) {
            if (available < 2)
                return std::nullopt;
            length += 1;
            if (mod == 0 && (code[1] & 0x07) == 5)
                length += 4;
        }
        if (mod == 1)
            length += 1;
        else if (mod == 2 || (mod == 0 && rm == 5))
            length += 4;
    }
    // Until here only the bytes actually read were checked; this covers the displacement as well.
    if (length > available)
        return std::nullopt;
    return length;
}

std::size_t immediateLength(int immediate, const Prefixes &prefixes)
{
    switch (immediate) {
    case ImmOperand: return prefixes.operandSize ? 2 : 4;
    case ImmAddress: return prefixes.addressSize ? 2 : 4;
    case ImmEnter: return 3;
    default: return static_cast<std::size_t>(immediate);
    }
}

// F6/F7 (test has an immediate) and FF (calls and jumps) depend on ModRM's reg field.
std::optional<Form> completeGroup(std::uint8_t op, Form form, std::uint8_t modrm)
{
    // Bits 3 to 5 select the operation. In FF 25 the byte 25 has reg 4, an indirect jump; in FF 15
    // the byte 15 has reg 2, an indirect call.
    const int reg = (modrm >> 3) & 0x07;
    if ((op == 0xF6 || op == 0xF7) && reg < 2)
        form.immediate = op == 0xF6 ? Imm8 : ImmOperand;
    if (op == 0xFF) {
        if (reg == 2)
            form.flow = Flow::Call;
        else if (reg == 4)
            form.flow = Flow::IndirectJump;
        else if (reg == 3 || reg == 5 || reg == 7)
            return std::nullopt;   // far call, far jump, undefined
    }
    if (op == 0xFE && reg > 1)
        return std::nullopt;
    return form;
}

// Little-endian, with the sign taken from the top bit of 1 or 4 bytes: FE gives -2, and FB FF FF
// FF gives -5. Two bytes would not be sign-extended, but the operand-size check in decodeX86
// declines such jumps before this is called.
std::int32_t signedValue(const std::uint8_t *bytes, std::size_t size)
{
    if (size == 1)
        return static_cast<std::int8_t>(bytes[0]);
    std::uint32_t value = 0;
    for (std::size_t index = size; index-- > 0;)
        value = value << 8 | bytes[index];
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<Instruction> decodeX86(const std::uint8_t *code, std::size_t available)
{
    // The cap makes an instruction over the limit look cut off, so the checks below decline it.
    if (available > MaxInstructionLength)
        available = MaxInstructionLength;
    Prefixes prefixes;
    // Prefixes may come in any order and repeat. If they use up all the bytes, there is no opcode
    // and the check below declines.
    while (prefixes.count < available && isPrefix(code[prefixes.count])) {
        prefixes.operandSize |= code[prefixes.count] == 0x66;
        prefixes.addressSize |= code[prefixes.count] == 0x67;
        ++prefixes.count;
    }
    std::size_t at = prefixes.count;
    if (at >= available)
        return std::nullopt;

    const std::uint8_t first = code[at++];
    std::uint8_t op = first;
    Form form;
    if (first != 0x0F) {
        // C4, C5 and 62 with a register-form next byte are VEX and EVEX prefixes.
        if ((first == 0xC4 || first == 0xC5 || first == 0x62) && (at >= available || (code[at] >> 6) == 3))
            return std::nullopt;
        form = oneByteForm(first);
    } else {
        if (at >= available)
            return std::nullopt;
        op = code[at++];
        // The third byte picks the operation but not the layout: both maps have a ModRM byte, and
        // 3A adds one immediate byte.
        if (op == 0x38 || op == 0x3A) {
            if (at >= available)
                return std::nullopt;
            ++at;   // the third opcode byte
            form = withModrm(op == 0x3A ? Imm8 : NoImmediate);
        } else {
            form = twoByteForm(op);
        }
    }
    if (!form.valid)
        return std::nullopt;

    if (form.modrm) {
        if (at >= available)
            return std::nullopt;
        // The groups belong to the one-byte map. After 0F the same values, such as F6 or FF, are
        // other instructions and must not be completed here. The ModRM byte is only looked at;
        // modrmLength counts it.
        if (first != 0x0F) {
            const std::optional<Form> completed = completeGroup(first, form, code[at]);
            if (!completed)
                return std::nullopt;
            form = *completed;
        }
        // mov to and from control and debug registers always means registers.
        const bool registersOnly = first == 0x0F && op >= 0x20 && op <= 0x23;
        // These forms ignore the mod bits, so measuring them the usual way could count a SIB byte
        // or displacement that is not there.
        const std::optional<std::size_t> modrm = registersOnly
            ? std::optional<std::size_t>(1)
            : modrmLength(code + at, available - at, prefixes.addressSize);
        if (!modrm)
            return std::nullopt;
        at += *modrm;
    }

    // Has to come after completeGroup, which can add an immediate: F7 with reg 0 has 4 bytes here,
    // with reg 3 none.
    const std::size_t immediate = immediateLength(form.immediate, prefixes);
    // The subtraction cannot wrap, because each step before it leaves the position at or below
    // available.
    if (immediate > available - at)
        return std::nullopt;

    Instruction instruction;
    instruction.flow = form.flow;
    // A call through FF has a ModRM byte and no displacement, so it keeps hasTarget false.
    const bool relative = !form.modrm && (form.flow == Flow::Jump || form.flow == Flow::Branch || form.flow == Flow::Call);
    if (relative) {
        // A 16-bit displacement would also cut the address to 16 bits.
        if (prefixes.operandSize)
            return std::nullopt;
        instruction.displacement = signedValue(code + at, immediate);
        instruction.hasTarget = true;
    }
    if (form.flow == Flow::Return) {
        if (prefixes.operandSize)
            return std::nullopt;   // a 16-bit return address
        // C2 0C 00 gives 12, low byte first. For C3 there is no immediate and popBytes stays 0.
        if (immediate == 2)
            instruction.popBytes = static_cast<std::uint16_t>(code[at] | code[at + 1] << 8);
    }
    // Counts from the first prefix to the last immediate byte; C2 0C 00 gives 1 + 2 = 3.
    instruction.length = at + immediate;
    return instruction;
}

} // namespace dllcheck
