#include "FaultGuardText.h"

#include <csignal>
#include <cstring>

namespace kvusb {

namespace {

// x86-64's vectors and page fault error bits (the kernel's).
constexpr int PageFaultVector = 14;
constexpr int BreakpointVector = 3;
constexpr std::uintptr_t WriteBit = 1u << 1;
constexpr std::uintptr_t InstructionFetchBit = 1u << 4;

// A text growing in a fixed buffer; what does not fit is cut.
class Text
{
public:
    Text(char *buffer, std::size_t size) : m_buffer(buffer), m_size(size)
    {
        if (m_size > 0)
            m_buffer[0] = '\0';
    }

    Text &operator<<(const char *part)
    {
        while (*part != '\0' && m_length + 1 < m_size)
            m_buffer[m_length++] = *part++;
        if (m_size > 0)
            m_buffer[m_length] = '\0';
        return *this;
    }

    // As many hexadecimal digits as a pointer has nibbles, as Windows writes
    // addresses.
    Text &address(std::uintptr_t value)
    {
        char digits[2 * sizeof value + 1];
        for (std::size_t i = 0; i < 2 * sizeof value; ++i)
            digits[i] = "0123456789ABCDEF"[(value >> (4 * (2 * sizeof value - 1 - i))) & 0xF];
        digits[2 * sizeof value] = '\0';
        return *this << digits;
    }

    // A file name or path from outside: control bytes, DEL and bytes that
    // begin no well-formed UTF-8 sequence written as \xNN, so that no name
    // can end or forge a line of the log; well-formed UTF-8 stays readable.
    Text &outside(const char *part)
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(part);
        while (*bytes != 0) {
            const std::size_t length = wellFormedLength(bytes);
            if (length == 0) {
                escape(*bytes++);
                continue;
            }
            for (std::size_t i = 0; i < length; ++i)
                put(static_cast<char>(bytes[i]));
            bytes += length;
        }
        return *this;
    }

    std::size_t length() const { return m_length; }

private:
    // The length of the printable character or well-formed UTF-8 sequence
    // at bytes, 0 for a byte to escape (overlong forms are not told apart).
    static std::size_t wellFormedLength(const unsigned char *bytes)
    {
        const unsigned char lead = bytes[0];
        if (lead < 0x20 || lead == 0x7F)
            return 0;
        if (lead < 0x80)
            return 1;
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (lead >= 0xF5 || length == 0)
            return 0;
        for (std::size_t i = 1; i < length; ++i)
            if ((bytes[i] & 0xC0) != 0x80)
                return 0;
        // The C1 controls and the line and paragraph separators break a line
        // in a text view as a newline does.
        const bool c1Control = lead == 0xC2 && bytes[1] < 0xA0;
        const bool separator = lead == 0xE2 && bytes[1] == 0x80 && (bytes[2] == 0xA8 || bytes[2] == 0xA9);
        return c1Control || separator ? 0 : length;
    }

    void put(char c)
    {
        if (m_length + 1 < m_size) {
            m_buffer[m_length++] = c;
            m_buffer[m_length] = '\0';
        }
    }

    void escape(unsigned char byte)
    {
        const char text[] = {'\\', 'x', "0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF], '\0'};
        *this << text;
    }

    char *m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

const char *fileNameOf(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The one-byte instructions the kernel answers with a general protection
// fault in user mode: hlt, cli, sti, in and out.
bool isPrivilegedInstruction(unsigned char opcode)
{
    return opcode == 0xF4 || opcode == 0xFA || opcode == 0xFB || (opcode >= 0xE4 && opcode <= 0xE7)
           || (opcode >= 0xEC && opcode <= 0xEF);
}

bool isGeneralProtection(const LinuxFault &fault) { return fault.signalCode == SI_KERNEL; }

const char *accessKind(const LinuxFault &fault)
{
    if (fault.instruction == fault.address)
        return "Execution";
    if (fault.trapNumber != PageFaultVector)
        return "Read or write";
    if ((fault.errorBits & InstructionFetchBit) != 0)
        return "Execution";
    return (fault.errorBits & WriteBit) != 0 ? "Write" : "Read";
}

const char *arithmeticFaultName(int code)
{
    switch (code) {
    case FPE_INTDIV:
        return "Division by zero";
    case FPE_INTOVF:
        return "Integer overflow";
    case FPE_FLTDIV:
        return "Floating point division by zero";
    case FPE_FLTOVF:
        return "Floating point overflow";
    case FPE_FLTUND:
        return "Floating point underflow";
    case FPE_FLTRES:
        return "Floating point inexact result";
    case FPE_FLTINV:
        return "Invalid floating point operation";
    default:
        return "Arithmetic fault";
    }
}

const char *busErrorReason(int code)
{
    switch (code) {
    case BUS_ADRALN:
        return "the address is misaligned";
    case BUS_ADRERR:
        return "nothing is behind it (a mapped file shorter than its mapping)";
    case BUS_OBJERR:
        return "the hardware reported an error";
    default:
        return "the memory could not be reached";
    }
}

// The fault's name, as the text begins.
const char *faultName(const LinuxFault &fault)
{
    if (fault.stackOverflow)
        return "Stack overflow";
    switch (fault.signalNumber) {
    case SIGSEGV:
        if (isGeneralProtection(fault) && isPrivilegedInstruction(fault.instructionByte))
            return "Privileged instruction";
        return "Access violation";
    case SIGBUS:
        return "Bus error";
    case SIGFPE:
        return arithmeticFaultName(fault.signalCode);
    case SIGILL:
        return fault.signalCode == ILL_PRVOPC || fault.signalCode == ILL_PRVREG ? "Privileged instruction"
                                                                               : "Illegal instruction";
    case SIGTRAP:
        return fault.signalCode == TRAP_TRACE ? "Single step" : "Breakpoint";
    default:
        return "Fault";
    }
}

// What follows the module: the access that faulted, where there is one.
void appendDetail(Text &text, const LinuxFault &fault)
{
    if (fault.stackOverflow) {
        text << ". The call used up the stack at address ";
        text.address(fault.address);
        return;
    }
    if (fault.signalNumber == SIGBUS) {
        text << ". Access of address ";
        text.address(fault.address) << " failed: " << busErrorReason(fault.signalCode);
        return;
    }
    if (fault.signalNumber != SIGSEGV)
        return;
    if (isGeneralProtection(fault)) {
        // The kernel gives no address for these: neither a non-canonical
        // address nor a privileged instruction is a read of address 0.
        if (!isPrivilegedInstruction(fault.instructionByte))
            text << ". General protection fault: an address that is not canonical, or an operation "
                    "user code may not make";
        return;
    }
    text << ". " << accessKind(fault) << " of address ";
    text.address(fault.address);
}

} // namespace

std::uintptr_t reportedFaultAddress(const LinuxFault &fault)
{
    // int3 stops after itself; Windows names the breakpoint's own address.
    if (fault.signalNumber == SIGTRAP && fault.trapNumber == BreakpointVector)
        return fault.instruction - 1;
    return fault.instruction;
}

std::size_t writeFaultText(const LinuxFault &fault, FaultTextFor use, char *buffer, std::size_t size)
{
    Text text(buffer, size);
    text << faultName(fault) << " at address ";
    text.address(reportedFaultAddress(fault));
    if (fault.modulePath != nullptr)
        (text << " in module '").outside(fileNameOf(fault.modulePath)) << "'";
    appendDetail(text, fault);
    if (fault.outsideLibrary) {
        text << ". It lies outside the driver library";
        if (fault.libraryPath != nullptr)
            (text << " '").outside(fileNameOf(fault.libraryPath)) << "'";
        text << "; LedPanel ends now, as the fault may have left a lock held";
    }
    if (use == FaultTextFor::Log && fault.modulePath != nullptr)
        (text << " (").outside(fault.modulePath) << ")";
    return text.length();
}

std::string faultText(const LinuxFault &fault, FaultTextFor use)
{
    char buffer[2 * 4096];
    const std::size_t length = writeFaultText(fault, use, buffer, sizeof buffer);
    return std::string(buffer, length);
}

} // namespace kvusb
