#include "DllVerdict.h"

#include <algorithm>
#include <cctype>

namespace dllcheck {

namespace {

// "_Name@12" or "Name@12": how a stdcall name looks when not exported plain.
bool isDecoratedForm(const std::string &exported, const std::string &name)
{
    std::size_t at = exported.size() > 0 && exported[0] == '_' ? 1 : 0;
    if (exported.compare(at, name.size(), name) != 0)
        return false;
    at += name.size();
    if (at + 1 >= exported.size() || exported[at] != '@')
        return false;
    return std::all_of(exported.begin() + static_cast<std::ptrdiff_t>(at) + 1, exported.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

NameFinding findName(const std::vector<Export> &exports, const std::string &name)
{
    NameFinding finding{name, NameState::Missing, {}, {}};
    for (const Export &entry : exports) {
        if (entry.name == name) {
            finding.state = NameState::Plain;
            finding.forwardedTo = entry.forwardedTo.value_or("");
            return finding;
        }
        if (isDecoratedForm(entry.name, name)) {
            finding.state = NameState::DecoratedOnly;
            finding.decoratedName = entry.name;
        }
    }
    return finding;
}

bool allPlain(const std::vector<NameFinding> &names)
{
    return std::all_of(names.begin(), names.end(), [](const NameFinding &name) { return name.state == NameState::Plain; });
}

Fit fitOf(const Verdict &verdict)
{
    if (!verdict.isDll || !allPlain(verdict.names))
        return Fit::None;
    switch (verdict.machine) {
    case Machine::X64: return Fit::Win64;
    case Machine::X86: return Fit::Win32;
    case Machine::Other: break;
    }
    return Fit::None;
}

} // namespace

const std::vector<std::string> &driverFunctions()
{
    static const std::vector<std::string> functions = {
#include "DriverFunctions.inc"
    };
    return functions;
}

Verdict judge(const PeImage &image)
{
    Verdict verdict;
    verdict.machine = image.machine();
    verdict.machineCode = image.machineCode();
    verdict.isDll = image.isDll();
    for (const std::string &name : driverFunctions())
        verdict.names.push_back(findName(image.exports(), name));
    verdict.fit = fitOf(verdict);
    return verdict;
}

int exitCodeFor(Fit fit) { return fit == Fit::None ? ExitNoneFits : ExitFits; }

} // namespace dllcheck
