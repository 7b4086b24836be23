// Holds the x86 decoder against binutils: reads the listing of
//   i686-w64-mingw32-objdump -d --insn-width=16 <image>
// on standard input and decodes the same bytes at every instruction it
// shows. For each one the decoder must either decline or agree with
// objdump on the length and on what the instruction does to the control
// flow (return and the bytes it removes, jump, branch and its target, call,
// indirect jump, stop). Declining is allowed only for instructions that
// never matter to a function's returns here: vector extensions, far and
// 16-bit control transfers, and what objdump itself cannot decode.
// Exit code 0 when all hold.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "X86Decoder.h"

using dllcheck::Flow;

namespace {

struct Listed
{
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::string mnemonic;
    std::string operands;
};

bool isPrefixWord(const std::string &word)
{
    for (const char *prefix : {"rep", "repz", "repnz", "repe", "repne", "lock", "bnd", "notrack", "data16",
                               "addr16", "cs", "ds", "ss", "es", "fs", "gs"}) {
        if (word == prefix)
            return true;
    }
    return false;
}

// "  70887a10:\t55                   \tpush   %ebp" and the like.
std::optional<Listed> parseLine(const std::string &line)
{
    const std::size_t colon = line.find(":\t");
    if (colon == std::string::npos)
        return std::nullopt;
    const std::size_t bytesEnd = line.find('\t', colon + 2);
    Listed listed;
    try {
        listed.address = std::stoull(line.substr(0, colon), nullptr, 16);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::istringstream bytes(line.substr(colon + 2, bytesEnd == std::string::npos ? std::string::npos : bytesEnd - colon - 2));
    std::string byte;
    while (bytes >> byte)
        listed.bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    if (listed.bytes.empty() || bytesEnd == std::string::npos)
        return std::nullopt;
    std::istringstream words(line.substr(bytesEnd + 1));
    std::string word;
    while (words >> word && isPrefixWord(word)) {
    }
    if (isPrefixWord(word))
        word.clear();
    listed.mnemonic = word;
    std::getline(words, listed.operands);
    return listed;
}

struct Expected
{
    Flow flow = Flow::Next;
    bool knowsTarget = false;
    std::uint64_t target = 0;
    std::uint16_t popBytes = 0;
};

Expected expectedFrom(const Listed &listed)
{
    const std::string &m = listed.mnemonic;
    const std::string operands = listed.operands.substr(listed.operands.find_first_not_of(' ') == std::string::npos
                                                            ? 0 : listed.operands.find_first_not_of(' '));
    Expected expected;
    const auto direct = [&](Flow flow) {
        expected.flow = flow;
        expected.knowsTarget = !operands.empty() && operands[0] != '*';
        if (expected.knowsTarget)
            expected.target = std::stoull(operands, nullptr, 16);
    };
    if (m == "ret") {
        expected.flow = Flow::Return;
        if (operands.rfind("$0x", 0) == 0)
            expected.popBytes = static_cast<std::uint16_t>(std::stoul(operands.substr(3), nullptr, 16));
    } else if (m == "jmp") {
        direct(Flow::Jump);
        if (!expected.knowsTarget)
            expected.flow = Flow::IndirectJump;
    } else if (m == "call") {
        direct(Flow::Call);
    } else if ((m.size() >= 2 && m[0] == 'j') || m.rfind("loop", 0) == 0) {
        direct(Flow::Branch);
    } else if (m == "int3" || m == "ud2" || m == "hlt" || m == "int" || m == "int1" || m == "icebp") {
        expected.flow = Flow::Stop;
    }
    return expected;
}

// AVX and later: VEX (C4, C5) and EVEX (62) prefixes, which in 32-bit code
// take the place of les, lds and bound when a register form follows.
bool isVectorExtension(const std::vector<std::uint8_t> &bytes)
{
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == 0x66 || bytes[at] == 0x67 || bytes[at] == 0xF2 || bytes[at] == 0xF3))
        ++at;
    return at + 1 < bytes.size() && (bytes[at] == 0xC4 || bytes[at] == 0xC5 || bytes[at] == 0x62)
        && bytes[at + 1] >= 0xC0;
}

bool mayDecline(const Listed &listed)
{
    for (const char *farOr16Bit : {"lcall", "ljmp", "lret", "retw", "callw", "jmpw", "iret", "iretw"}) {
        if (listed.mnemonic == farOr16Bit)
            return true;
    }
    // The 386's test registers (0F 24, 0F 26) are gone since the Pentium.
    const bool testRegister = listed.mnemonic == "mov" && listed.operands.find("%tr") != std::string::npos;
    return isVectorExtension(listed.bytes) || listed.mnemonic.rfind("ud", 0) == 0 || testRegister;
}

// What objdump shows of bytes it cannot decode: no truth to compare with.
bool isUndecodedByObjdump(const Listed &listed)
{
    return listed.mnemonic == "(bad)" || listed.mnemonic.rfind(".byte", 0) == 0
        || listed.operands.find("(bad)") != std::string::npos;
}

const char *flowName(Flow flow)
{
    switch (flow) {
    case Flow::Next: return "next";
    case Flow::Return: return "return";
    case Flow::Jump: return "jump";
    case Flow::Branch: return "branch";
    case Flow::Call: return "call";
    case Flow::IndirectJump: return "indirect jump";
    case Flow::Stop: return "stop";
    }
    return "?";
}

std::string describe(const Listed &listed)
{
    std::ostringstream text;
    text << std::hex << listed.address << ":";
    for (std::uint8_t byte : listed.bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, " %02x", byte);
        text << digits;
    }
    text << "  " << listed.mnemonic << listed.operands;
    return text.str();
}

// Compares one instruction; returns the disagreement, or nothing.
std::optional<std::string> disagreement(const Listed &listed, const std::optional<dllcheck::Instruction> &decoded)
{
    if (!decoded)
        return mayDecline(listed) ? std::nullopt : std::optional<std::string>("the decoder declines it");
    // objdump shows fwait with the x87 instruction after it; they are two.
    if (listed.bytes[0] == 0x9B && decoded->length == 1 && listed.bytes.size() > 1) {
        const std::vector<std::uint8_t> rest(listed.bytes.begin() + 1, listed.bytes.end());
        const std::optional<dllcheck::Instruction> x87 = dllcheck::decodeX86(rest.data(), rest.size());
        if (x87 && x87->length == rest.size() && x87->flow == Flow::Next)
            return std::nullopt;
    }
    if (decoded->length != listed.bytes.size())
        return "the decoder reads " + std::to_string(decoded->length) + " bytes";
    const Expected expected = expectedFrom(listed);
    if (decoded->flow != expected.flow)
        return std::string("the decoder says ") + flowName(decoded->flow) + ", objdump " + flowName(expected.flow);
    if (expected.flow == Flow::Return && decoded->popBytes != expected.popBytes)
        return "the decoder says it removes " + std::to_string(decoded->popBytes) + " bytes";
    if (expected.knowsTarget) {
        const std::uint64_t target = (listed.address + decoded->length + static_cast<std::uint64_t>(
                                          static_cast<std::int64_t>(decoded->displacement))) & 0xFFFFFFFFu;
        if (!decoded->hasTarget || target != expected.target)
            return "the decoder's target differs";
    }
    return std::nullopt;
}

} // namespace

int main()
{
    std::vector<Listed> listing;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (std::optional<Listed> listed = parseLine(line))
            listing.push_back(*listed);
    }

    std::size_t compared = 0, agreed = 0, declined = 0, failures = 0;
    std::map<std::string, std::size_t> declinedMnemonics;
    for (std::size_t index = 0; index < listing.size(); ++index) {
        // The bytes from here to the end of the contiguous stretch.
        std::vector<std::uint8_t> bytes = listing[index].bytes;
        for (std::size_t next = index + 1; next < listing.size() && bytes.size() < 16; ++next) {
            if (listing[next].address != listing[next - 1].address + listing[next - 1].bytes.size())
                break;
            bytes.insert(bytes.end(), listing[next].bytes.begin(), listing[next].bytes.end());
        }
        const Listed &listed = listing[index];
        if (listed.mnemonic.empty() || isUndecodedByObjdump(listed))
            continue;   // a prefix objdump shows on its own line, or data
        ++compared;
        const std::optional<dllcheck::Instruction> decoded = dllcheck::decodeX86(bytes.data(), bytes.size());
        if (const std::optional<std::string> problem = disagreement(listed, decoded)) {
            if (++failures <= 20)
                std::cout << "DISAGREE " << describe(listed) << ": " << *problem << "\n";
            continue;
        }
        if (decoded) {
            ++agreed;
        } else {
            ++declined;
            ++declinedMnemonics[listed.mnemonic];
        }
    }
    std::cout << compared << " instructions: " << agreed << " agree, " << declined << " declined";
    for (const auto &[mnemonic, count] : declinedMnemonics)
        std::cout << " " << mnemonic << "x" << count;
    std::cout << ", " << failures << " disagree\n";
    return failures == 0 && compared > 0 ? 0 : 1;
}
