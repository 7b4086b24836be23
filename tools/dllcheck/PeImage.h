#pragma once

// Reads what the check needs from a PE file (a Windows DLL) held in memory:
// the machine, the section table and the export table. The file is untrusted:
// every read is checked against the bytes there are, and anything that does
// not fit raises FormatError with a sentence saying what is wrong, as does a
// PE file that is no DLL (a program). Nothing in the file is ever loaded or
// run.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dllcheck {

class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Machine { X86, X64, Other };

struct Section
{
    std::string name;
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
};

struct Export
{
    std::string name;
    std::uint32_t rva = 0;
    // Set when the entry names a function of another DLL ("OTHER.Function")
    // instead of code in this one.
    std::optional<std::string> forwardedTo;
};

class PeImage
{
public:
    explicit PeImage(std::vector<std::uint8_t> bytes);

    Machine machine() const { return m_machine; }
    std::uint16_t machineCode() const { return m_machineCode; }
    const std::vector<Export> &exports() const { return m_exports; }

private:
    struct Span
    {
        const std::uint8_t *data = nullptr;
        std::size_t size = 0;
    };

    std::vector<std::uint8_t> m_bytes;
    Machine m_machine = Machine::Other;
    std::uint16_t m_machineCode = 0;
    std::vector<Section> m_sections;
    std::vector<Export> m_exports;

    void readHeaders();
    void readSections(std::uint64_t tableOffset, std::uint16_t count);
    void readExports(std::uint32_t directoryRva, std::uint32_t directorySize);
    const Section *sectionOf(std::uint32_t rva) const;
    // The file bytes from rva to the end of the raw data of its section, or
    // nothing when rva lies in no section's raw data.
    std::optional<Span> bytesAt(std::uint32_t rva) const;
    std::uint64_t fileOffsetOf(std::uint32_t rva, std::uint64_t length, const char *what) const;
    std::uint64_t tableOffset(std::uint32_t rva, std::uint32_t count, std::uint32_t entrySize, const char *what) const;
    std::string stringAt(std::uint32_t rva, const char *what) const;
    std::uint16_t u16(std::uint64_t offset, const char *what) const;
    std::uint32_t u32(std::uint64_t offset, const char *what) const;
    void require(std::uint64_t offset, std::uint64_t length, const char *what) const;
};

std::string hex(std::uint32_t value, int digits);

} // namespace dllcheck
