/*
 * Parses a PE file held in memory into its machine, sections and named exports. The constructor
 * does the whole parse: readHeaders checks the signatures and flags, then has readSections fill
 * the section list, which readExports needs to turn relative virtual addresses (RVAs) into file
 * offsets. Integers are read through u16 and u32, which check their bounds with require, and names
 * through stringAt, which gets its range from bytesAt. A failed check throws out of the
 * constructor, so a half-read image is never handed to a caller.
 */
#include "PeImage.h"

#include <algorithm>
#include <cstdio>

namespace dllcheck {

namespace {

constexpr std::uint16_t DosSignature = 0x5A4D;      // "MZ"
constexpr std::uint32_t PeSignature = 0x00004550;   // "PE\0\0"
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
constexpr std::uint16_t FileIsDll = 0x2000;
constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t ExportDirectorySize = 40;
// Export ordinals are 16-bit, so no DLL has more functions than this; a
// larger count is a damaged or hostile table.
constexpr std::uint32_t MaxExports = 65536;
// Bounds how far stringAt searches for the end of a name, so that text without a terminator is not
// scanned to the end of a large section.
constexpr std::size_t MaxNameLength = 4096;

// An unknown machine is not an error here: it becomes Other, and the image is still read to the
// end.
Machine machineOf(std::uint16_t code)
{
    switch (code) {
    case 0x014C: return Machine::X86;
    case 0x8664: return Machine::X64;
    default: return Machine::Other;
    }
}

} // namespace

// digits is a minimum width, padded with zeros: hex(0x1F, 8) gives "0x0000001F", while a wider
// value is printed in full.
std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

PeImage::PeImage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes))
{
    if (m_bytes.empty())
        throw FormatError("the file is empty");
    readHeaders();
}

// The length is compared with what remains after offset, because offset + length could wrap
// around. In a file of 100 bytes, 4 bytes at offset 98 fail since 4 > 2, while 0 bytes at offset
// 100 pass.
void PeImage::require(std::uint64_t offset, std::uint64_t length, const char *what) const
{
    if (offset > m_bytes.size() || length > m_bytes.size() - offset)
        throw FormatError(std::string("the file ends inside ") + what + " (it is cut short or damaged)");
}

std::uint16_t PeImage::u16(std::uint64_t offset, const char *what) const
{
    require(offset, 2, what);
    // The low byte comes first in the file: the bytes 4D 5A give 0x5A4D.
    return static_cast<std::uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8);
}

std::uint32_t PeImage::u32(std::uint64_t offset, const char *what) const
{
    require(offset, 4, what);
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(m_bytes[offset]) | static_cast<std::uint32_t>(m_bytes[offset + 1]) << 8
        | static_cast<std::uint32_t>(m_bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(m_bytes[offset + 3]) << 24;
}

void PeImage::readHeaders()
{
    // The size is tested first so that a file of one byte is reported as no DLL, not as one cut
    // short.
    if (m_bytes.size() < 2 || u16(0, "the DOS header") != DosSignature)
        throw FormatError("this is not a Windows DLL: it does not start with \"MZ\"");
    // The DOS header holds the file offset of the PE signature at 0x3C. It is kept in 64 bits, so
    // the sums built on it below cannot wrap.
    const std::uint64_t peOffset = u32(0x3C, "the DOS header");
    if (u32(peOffset, "the PE header") != PeSignature)
        throw FormatError("this is not a Windows DLL: it has no \"PE\" header (perhaps a 16-bit or DOS program)");

    // The COFF header of 20 bytes follows the 4-byte signature. Read from it are the machine at 0,
    // the section count at 2, the optional header's size at 16 and the flags at 18.
    const std::uint64_t coff = peOffset + 4;
    m_machineCode = u16(coff, "the PE header");
    m_machine = machineOf(m_machineCode);
    const std::uint16_t sectionCount = u16(coff + 2, "the PE header");
    const std::uint16_t optionalSize = u16(coff + 16, "the PE header");
    if ((u16(coff + 18, "the PE header") & FileIsDll) == 0)
        throw FormatError("this is a Windows program, not a DLL (its PE header has no DLL flag)");

    const std::uint64_t optional = coff + 20;
    require(optional, optionalSize, "the optional header");
    if (optionalSize < 2)
        throw FormatError("the PE header has no optional header, which every DLL has");
    const std::uint16_t magic = u16(optional, "the optional header");
    if (magic != Pe32Magic && magic != Pe32PlusMagic)
        throw FormatError("the optional header has the unknown kind " + hex(magic, 3));
    // A machine of kind Other passes with either magic, as its bitness is not known here.
    if ((m_machine == Machine::X86 && magic != Pe32Magic) || (m_machine == Machine::X64 && magic != Pe32PlusMagic))
        throw FormatError("the header contradicts itself: its machine and its optional header differ in bitness");

    // The section table starts where the optional header ends by its declared size. It must be
    // read before the exports, whose addresses are resolved through it.
    readSections(optional + optionalSize, sectionCount);

    // The data directories follow the fixed fields; the export table is the
    // first of them.
    const std::uint64_t countField = magic == Pe32Magic ? 92 : 108;
    // A directory is an RVA and a size, 4 bytes each. For PE32 the count is at 92 and the first
    // directory at 96, so the optional header needs 104 bytes; for PE32+ it needs 120. A shorter
    // header or a count of 0 means no exports, not an error.
    const std::uint64_t firstDirectory = countField + 4;
    if (optionalSize < firstDirectory + 8 || u32(optional + countField, "the optional header") < 1)
        return;
    const std::uint32_t exportRva = u32(optional + firstDirectory, "the optional header");
    const std::uint32_t exportSize = u32(optional + firstDirectory + 4, "the optional header");
    if (exportRva != 0)
        readExports(exportRva, exportSize);
}

void PeImage::readSections(std::uint64_t tableOffset, std::uint16_t count)
{
    // This one check covers the whole table, including the name bytes that the loop reads
    // directly.
    require(tableOffset, count * SectionHeaderSize, "the section table");
    for (std::uint16_t index = 0; index < count; ++index) {
        const std::uint64_t entry = tableOffset + index * SectionHeaderSize;
        Section section;
        const auto *nameBytes = reinterpret_cast<const char *>(&m_bytes[entry]);
        // A name that fills all 8 bytes has no terminator, so the search stops at the eighth.
        section.name.assign(nameBytes, std::find(nameBytes, nameBytes + 8, '\0'));
        section.virtualSize = u32(entry + 8, "the section table");
        section.virtualAddress = u32(entry + 12, "the section table");
        section.rawSize = u32(entry + 16, "the section table");
        section.rawOffset = u32(entry + 20, "the section table");
        m_sections.push_back(section);
    }
}

const Section *PeImage::sectionOf(std::uint32_t rva) const
{
    for (const Section &section : m_sections) {
        // The larger size counts, so an address in the zero-filled tail beyond the raw data still
        // finds its section. Callers must therefore check rawSize themselves. Where sections
        // overlap, the first in the table wins.
        const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
        if (rva >= section.virtualAddress && rva - std::uint64_t{section.virtualAddress} < extent)
            return &section;
    }
    return nullptr;
}

// The file offset of "length" bytes at rva, all within one section's raw data.
std::uint64_t PeImage::fileOffsetOf(std::uint32_t rva, std::uint64_t length, const char *what) const
{
    // For a section at RVA 0x1000 with raw offset 0x400 and raw size 0x200, RVA 0x1010 gives file
    // offset 0x410, and length may be at most 0x1F0.
    const Section *section = sectionOf(rva);
    const std::uint64_t inSection = section ? rva - std::uint64_t{section->virtualAddress} : 0;
    if (!section || inSection > section->rawSize || length > section->rawSize - inSection)
        throw FormatError(std::string(what) + " (at " + hex(rva, 8) + ") lies outside the file's data");
    const std::uint64_t offset = section->rawOffset + inSection;
    // The section header may claim more raw data than the file holds, so the range is checked
    // against the file as well.
    require(offset, length, what);
    return offset;
}

// A table of count entries at rva; one without entries need not be anywhere
// (a DLL exporting by ordinal only has no name table).
std::uint64_t PeImage::tableOffset(std::uint32_t rva, std::uint32_t count, std::uint32_t entrySize,
                                   const char *what) const
{
    // The 0 is a placeholder that is not read from: without names the loop in readExports does not
    // run, and without functions the ordinal check throws before the address table is used.
    if (count == 0)
        return 0;
    return fileOffsetOf(rva, std::uint64_t{count} * entrySize, what);
}

std::string PeImage::stringAt(std::uint32_t rva, const char *what) const
{
    const std::optional<Span> span = bytesAt(rva);
    if (!span)
        throw FormatError(std::string(what) + " (at " + hex(rva, 8) + ") lies outside the file's data");
    const auto *begin = reinterpret_cast<const char *>(span->data);
    // The search takes in one byte more than the longest name, for its terminator: 4096 characters
    // pass, 4097 do not. Reaching the end of the range means that no terminator was found.
    const char *end = std::find(begin, begin + std::min(span->size, MaxNameLength + 1), '\0');
    if (end == begin + span->size || end == begin + MaxNameLength + 1)
        throw FormatError(std::string(what) + " (at " + hex(rva, 8) + ") does not end within the file's data");
    return std::string(begin, end);
}

void PeImage::readExports(std::uint32_t directoryRva, std::uint32_t directorySize)
{
    const std::uint64_t directory = fileOffsetOf(directoryRva, ExportDirectorySize, "the export directory");
    // The directory holds the function and name counts at 20 and 24, then the RVAs of the address,
    // name and ordinal tables at 28, 32 and 36.
    const std::uint32_t functionCount = u32(directory + 20, "the export directory");
    const std::uint32_t nameCount = u32(directory + 24, "the export directory");
    if (functionCount > MaxExports || nameCount > MaxExports)
        throw FormatError("the export directory claims " + std::to_string(std::max(functionCount, nameCount))
                          + " functions, more than a DLL can have (65536)");
    const std::uint64_t functions = tableOffset(u32(directory + 28, "the export directory"), functionCount, 4,
                                                "the export address table");
    const std::uint64_t names = tableOffset(u32(directory + 32, "the export directory"), nameCount, 4,
                                            "the export name table");
    const std::uint64_t ordinals = tableOffset(u32(directory + 36, "the export directory"), nameCount, 2,
                                               "the export ordinal table");

    // The name and ordinal tables run in parallel, and the ordinal is a zero-based index into the
    // address table: if name 2 has ordinal 5, its address is at functions + 20. Functions exported
    // without a name are not recorded.
    for (std::uint32_t index = 0; index < nameCount; ++index) {
        Export entry;
        entry.name = stringAt(u32(names + 4 * std::uint64_t{index}, "the export name table"), "an export name");
        const std::uint16_t ordinal = u16(ordinals + 2 * std::uint64_t{index}, "the export ordinal table");
        if (ordinal >= functionCount)
            throw FormatError("the export " + entry.name + " refers to function " + std::to_string(ordinal)
                              + " of a table of " + std::to_string(functionCount));
        entry.rva = u32(functions + 4 * std::uint64_t{ordinal}, "the export address table");
        // An address inside the export directory is the text of a forwarder.
        if (entry.rva >= directoryRva && entry.rva - std::uint64_t{directoryRva} < directorySize)
            entry.forwardedTo = stringAt(entry.rva, "a forwarded export");
        m_exports.push_back(std::move(entry));
    }
}

std::optional<PeImage::Span> PeImage::bytesAt(std::uint32_t rva) const
{
    const Section *section = sectionOf(rva);
    if (!section)
        return std::nullopt;
    const std::uint64_t inSection = rva - std::uint64_t{section->virtualAddress};
    // Besides refusing addresses without raw data, this keeps the subtraction below from wrapping
    // when the section starts beyond the end of the file.
    if (section->rawOffset >= m_bytes.size() || inSection >= section->rawSize)
        return std::nullopt;
    // Raw data running past the end of the file is clipped here, where fileOffsetOf would throw
    // only if the wanted bytes are missing. With a file of 0x500 bytes, raw offset 0x400 and raw
    // size 0x200, 0x100 bytes remain.
    const std::uint64_t rawInFile = std::min<std::uint64_t>(section->rawSize, m_bytes.size() - section->rawOffset);
    if (inSection >= rawInFile)
        return std::nullopt;
    // The span points into m_bytes and owns nothing; stringAt copies the text out of it.
    return Span{m_bytes.data() + section->rawOffset + inSection, static_cast<std::size_t>(rawInFile - inSection)};
}

} // namespace dllcheck
