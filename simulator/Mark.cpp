// Marks the library as LedPanel's bundled device simulator, so that the
// program's call log tells it from a maker's library by the file itself,
// without an export beyond the 15 functions: on ELF platforms an ELF note
// named "LedPanel" (a section whose name begins with .note, which the
// assembler makes a note section and the linker puts in a PT_NOTE segment
// the program reads in memory); on Windows the version resource's
// FileDescription (Simulator.rc). A build standing in for a real device
// (KVSIM_AS_REAL_DEVICE) carries no mark.

#if !defined(_WIN32) && !defined(KVSIM_AS_REAL_DEVICE)

#include <cstdint>

namespace {

constexpr char Description[] = "LedPanel device simulator";

struct Note
{
    std::uint32_t nameSize;
    std::uint32_t descriptionSize;
    std::uint32_t type;
    char name[12];                           // "LedPanel\0", padded to 4 bytes
    char description[(sizeof Description + 3) & ~3u];
};

[[gnu::section(".note.ledpanel"), gnu::used, gnu::aligned(4)]] const Note simulatorNote = {
    9, sizeof Description, 1, "LedPanel", "LedPanel device simulator"};

} // namespace

#endif
