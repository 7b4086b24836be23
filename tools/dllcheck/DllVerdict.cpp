/*
 * Turns a parsed DLL image into a verdict on which build can use it. judge takes the machine from
 * the image, lets findName match each wanted driver function against the export list, and calls
 * fitOf last, since that needs both the machine and the complete list of findings. The findings
 * keep the order of driverFunctions.
 */
#include "DllVerdict.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "DriverFunctions.h"

namespace dllcheck {

namespace {

// The digits N of "_Name@N" or "Name@N", how a stdcall name looks
// decorated; nothing when the export is not such a form of name.
std::optional<std::string> decoratedBytes(const std::string &exported, const std::string &name)
{
    std::size_t at = exported.size() > 0 && exported[0] == '_' ? 1 : 0;
    if (exported.compare(at, name.size(), name) != 0)
        return std::nullopt;
    at += name.size();
    // At least one character must follow the '@', so "Name@" is refused here. all_of below would
    // accept an empty string, and sameCount subtracts 1 from the length of the digits.
    if (at + 1 >= exported.size() || exported[at] != '@')
        return std::nullopt;
    const std::string digits = exported.substr(at + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    return digits;
}

// Compared as text, so that no count is too long to compare.
bool sameCount(const std::string &digits, int bytes)
{
    // Skips leading zeros but keeps the last digit: "008" is compared from index 2 as "8", and
    // "000", where the search finds nothing, from index 2 as "0".
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    return digits.compare(first, std::string::npos, std::to_string(bytes)) == 0;
}

NameFinding findName(const std::vector<Export> &exports, const DriverFunction &function, Machine machine)
{
    NameFinding finding;
    finding.name = function.name;
    finding.passedBytes = function.passedBytes;
    std::vector<DecoratedTwin> twins;
    for (const Export &entry : exports) {
        if (entry.name == function.name) {
            finding.state = NameState::Plain;
            finding.forwardedTo = entry.forwardedTo.value_or("");
        } else if (const std::optional<std::string> bytes = decoratedBytes(entry.name, function.name)) {
            twins.push_back({entry.name, *bytes});
        }
    }
    // Decided only after the whole list is read, because a decorated name may come before the
    // plain one. With several decorated names and no plain one, the last in export order is
    // reported.
    if (finding.state != NameState::Plain && !twins.empty()) {
        finding.state = NameState::DecoratedOnly;
        finding.decoratedName = twins.back().name;
    }
    // Only 32-bit x86 has stdcall and its decoration.
    if (finding.state == NameState::Plain && machine == Machine::X86)
        for (const DecoratedTwin &twin : twins)
            if (!sameCount(twin.bytes, function.passedBytes))
                finding.misfittingTwins.push_back(twin);
    return finding;
}

bool anyMisfittingTwin(const std::vector<NameFinding> &names)
{
    return std::any_of(names.begin(), names.end(),
                       [](const NameFinding &name) { return !name.misfittingTwins.empty(); });
}

bool allPlain(const std::vector<NameFinding> &names)
{
    return std::all_of(names.begin(), names.end(), [](const NameFinding &name) { return name.state == NameState::Plain; });
}

Fit fitOf(const Verdict &verdict)
{
    // One name that is not plain, or one misfitting twin, rules out both builds whatever the
    // machine is.
    if (!allPlain(verdict.names) || anyMisfittingTwin(verdict.names))
        return Fit::None;
    switch (verdict.machine) {
    case Machine::X64: return Fit::Win64;
    case Machine::X86: return Fit::Win32;
    case Machine::Other: break;
    }
    return Fit::None;
}

} // namespace

const std::vector<DriverFunction> &driverFunctions()
{
// Turns each entry of the list into a name and byte count; the parameters and arguments are
// dropped. The vector is built on the first call, and the returned reference stays valid
// afterwards.
#define DRIVER_FUNCTION(name, bytes, parameters, arguments) {#name, bytes},
    static const std::vector<DriverFunction> functions = {KVUSB_DRIVER_FUNCTIONS(DRIVER_FUNCTION)};
#undef DRIVER_FUNCTION
    return functions;
}

Verdict judge(const PeImage &image)
{
    Verdict verdict;
    verdict.machine = image.machine();
    verdict.machineCode = image.machineCode();
    for (const DriverFunction &function : driverFunctions())
        verdict.names.push_back(findName(image.exports(), function, verdict.machine));
    verdict.fit = fitOf(verdict);
    return verdict;
}

int exitCodeFor(Fit fit) { return fit == Fit::None ? ExitNoneFits : ExitFits; }

} // namespace dllcheck
