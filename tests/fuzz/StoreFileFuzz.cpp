// Fuzz target of the simulator's store file reader (decodeStored). The
// input's first byte chooses the devices (0..8), the second the channels
// (1..16), the third whether the checksum line is appended to the rest, so
// that mutated text is read past its checksum too; the rest is the file's
// text. It checks that a refusal says why, and that what is accepted is a
// complete and valid image that is written and read back to the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Storage.h"

namespace {

using kvsim::AllSettings;

constexpr int MaxDevices = 8;
constexpr int MaxChannels = 16;

// The store file's own checksum, FNV-1a over everything before the line
// "sum <8 hex digits>" (simulator/README.md).
std::string checksumLine(const std::string &body)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char line[16];
    std::snprintf(line, sizeof line, "sum %08x\n", static_cast<unsigned>(hash));
    return line;
}

[[noreturn]] void broken(const char *what, const std::string &text)
{
    std::fprintf(stderr, "store file reader: %s\n%s\n", what, text.c_str());
    std::abort();
}

void checkComplete(const AllSettings &stored, int devices, int channels, const std::string &text)
{
    if (stored.size() != static_cast<std::size_t>(devices))
        broken("an image with another number of devices accepted", text);
    for (const kvsim::DeviceSettings &device : stored) {
        if (device.size() != static_cast<std::size_t>(channels))
            broken("an image with another number of channels accepted", text);
        for (const kvsim::ChannelSettings &channel : device)
            if (kvsim::checkChannel(channel).result != kvsim::Ok)
                broken("a channel's invalid settings accepted", text);
    }
}

// What was read, written again, reads back to the same. A store of no
// devices is never written (no device can be opened to store it).
void checkRoundTrip(const AllSettings &stored, int devices, int channels, const std::string &text)
{
    if (devices == 0)
        return;
    const std::string written = kvsim::encodeStored(stored);
    std::string why;
    const std::optional<AllSettings> again = kvsim::decodeStored(written, devices, channels, why);
    if (!again)
        broken(("what was read, written again, does not read back: " + why).c_str(), text);
    if (kvsim::encodeStored(*again) != written)
        broken("what was read, written again, reads back to other settings", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int devices = data[0] % (MaxDevices + 1);
    const int channels = 1 + data[1] % MaxChannels;
    const bool sealed = (data[2] & 1) != 0;
    std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    if (sealed)
        text += checksumLine(text);

    std::string why;
    const std::optional<AllSettings> stored = kvsim::decodeStored(text, devices, channels, why);
    if (!stored) {
        if (why.empty())
            broken("refused without a reason", text);
        return 0;
    }
    checkComplete(*stored, devices, channels, text);
    checkRoundTrip(*stored, devices, channels, text);
    return 0;
}
