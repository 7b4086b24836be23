// Runs the whole check (reading the PE file, judging it, writing the report)
// on many damaged copies of one DLL:
//   mutated_images <dll> <count> [<offset> <size>]
// Each copy has a few bytes overwritten, half of them within the headers or
// the given region (the export data), or is cut short. The check must end
// with a report or a FormatError for each; built with AddressSanitizer, any
// read outside the file's bytes stops the run. The damage follows a fixed
// seed, so a failure repeats.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "DllVerdict.h"
#include "PeImage.h"
#include "Report.h"

namespace {

struct Region
{
    std::size_t offset = 0;
    std::size_t size = 0;
};

std::uint8_t interestingByte(std::mt19937 &random)
{
    static const std::uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xC3, 0xC2, 0xE9, 0xEB, 0xFF};
    return values[random() % sizeof values];
}

std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t> &original, const Region &hot, std::mt19937 &random)
{
    std::vector<std::uint8_t> bytes = original;
    if (random() % 8 == 0) {
        bytes.resize(random() % bytes.size());
        return bytes;
    }
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int change = 0; change < changes; ++change) {
        const Region region = random() % 2 == 0 ? hot : Region{0, bytes.size()};
        const std::size_t at = region.offset + random() % region.size;
        bytes[at] = random() % 2 == 0 ? interestingByte(random) : static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Returns how the check ended: 0 with a report, 1 with a FormatError.
int checkOnce(std::vector<std::uint8_t> bytes, std::FILE *sink)
{
    try {
        const dllcheck::PeImage image(std::move(bytes));
        dllcheck::printReport(sink, "mutant", dllcheck::judge(image));
        return 0;
    } catch (const dllcheck::FormatError &error) {
        dllcheck::printCannotRead(sink, "mutant", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: mutated_images <dll> <count> [<offset> <size>]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> original{std::istreambuf_iterator<char>(file), {}};
    const unsigned long count = std::stoul(argv[2]);
    Region hot{0, std::min<std::size_t>(original.size(), 1024)};
    if (argc == 5)
        hot = Region{std::stoul(argv[3]), std::stoul(argv[4])};
    if (original.empty() || hot.size == 0 || hot.offset + hot.size > original.size()) {
        std::fprintf(stderr, "mutated_images: %s is empty or the region lies outside it\n", argv[1]);
        return 2;
    }

    std::FILE *sink = std::fopen("/dev/null", "w");
    std::mt19937 random(20261222);
    unsigned long reports = 0, errors = 0;
    for (unsigned long index = 0; index < count; ++index) {
        const Region headers{0, std::min<std::size_t>(original.size(), 1024)};
        const Region &region = index % 2 == 0 ? headers : hot;
        if (checkOnce(mutate(original, region, random), sink) == 0)
            ++reports;
        else
            ++errors;
    }
    std::fclose(sink);
    std::printf("%lu damaged copies: %lu reports, %lu refused as damaged\n", count, reports, errors);
    return 0;
}
