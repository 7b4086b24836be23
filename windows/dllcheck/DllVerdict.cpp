/*
 * Decides from a parsed PE image which LedPanel build fits a DLL. judge copies the machine facts,
 * then matches the exports against the driver functions. Only a 32-bit x86 DLL with all plain
 * names has its code examined: the bytes each function's returns take off the stack become a
 * finding, and the findings together give the convention. fitOf then draws the result from the
 * filled Verdict, and exitCodeFor turns that into the program's exit code.
 */
#include "DllVerdict.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "ReturnAnalysis.h"

namespace dllcheck {

namespace {

// "_Name@12" or "Name@12": how a stdcall name looks when not exported plain.
bool isDecoratedForm(const std::string &exported, const std::string &name)
{
    // For "_Name@12" and "Name", "at" starts at 1, moves to 5 where the '@' must be, and the rest,
    // "12", must be digits. At least one digit is required, so "Name@" is refused. The number is
    // not compared with the function's argument bytes.
    std::size_t at = exported.size() > 0 && exported[0] == '_' ? 1 : 0;
    if (exported.compare(at, name.size(), name) != 0)
        return false;
    at += name.size();
    if (at + 1 >= exported.size() || exported[at] != '@')
        return false;
    return std::all_of(exported.begin() + static_cast<std::ptrdiff_t>(at) + 1, exported.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<NameFinding> findNames(const std::vector<Export> &exports)
{
    std::vector<NameFinding> findings;
    for (const DriverFunction &function : driverFunctions()) {
        NameFinding finding{function, NameState::Missing, {}};
        for (const Export &entry : exports) {
            // A plain name settles the matter and ends the search, while a decorated one lets it
            // go on, so the plain name wins wherever it stands in the table. decoratedName may
            // stay filled from an earlier match, so read state first.
            if (entry.name == function.name) {
                finding.state = NameState::Plain;
                break;
            }
            if (isDecoratedForm(entry.name, function.name)) {
                finding.state = NameState::DecoratedOnly;
                finding.decoratedName = entry.name;
            }
        }
        findings.push_back(finding);
    }
    return findings;
}

bool allPlain(const std::vector<NameFinding> &names)
{
    return std::all_of(names.begin(), names.end(), [](const NameFinding &name) { return name.state == NameState::Plain; });
}

// The order of the tests matters: doubts about the code are ruled out before any pop count is
// believed. For a function with 12 argument bytes, returns popping only 12 give Stdcall, only 0
// Cdecl, only 8 OtherPop, and both 0 and 12 MixedReturns.
CodeFinding findingFromReturns(const ReturnSummary &returns, std::uint32_t argumentBytes)
{
    if (!returns.entryInCode)
        return CodeFinding::NotInCode;
    if (returns.onlyJumpsElsewhere)
        return CodeFinding::OnlyJumpsElsewhere;
    // Bytes the decoder could not read mean a path may have run into data;
    // what it found there is no evidence.
    if (returns.unreadableCode || returns.tooLarge)
        return CodeFinding::UnreadableCode;
    if (returns.popBytes.empty())
        return CodeFinding::NoReturnFound;
    if (returns.popBytes.size() > 1)
        return CodeFinding::MixedReturns;
    const std::uint16_t pop = *returns.popBytes.begin();
    if (pop == 0)
        return CodeFinding::Cdecl;
    return pop == argumentBytes ? CodeFinding::Stdcall : CodeFinding::OtherPop;
}

FunctionFinding examineFunction(const PeImage &image, const Export &entry, const DriverFunction &function)
{
    FunctionFinding finding{function, CodeFinding::NoReturnFound, 0, {}};
    // A forwarder has no code in this DLL, its address leads to the target's name, so it must be
    // sorted out before the returns are read.
    if (entry.forwardedTo) {
        finding.finding = CodeFinding::Forwarded;
        finding.forwardedTo = *entry.forwardedTo;
        return finding;
    }
    // Without arguments a function pops nothing under stdcall or cdecl, so its returns could not
    // tell the two apart.
    if (function.argumentBytes == 0) {
        finding.finding = CodeFinding::NoArguments;
        return finding;
    }
    const ReturnSummary returns = summariseReturns(image, entry.rva);
    finding.finding = findingFromReturns(returns, function.argumentBytes);
    // Recorded whatever the finding is; with MixedReturns it is just one of the values found.
    if (!returns.popBytes.empty())
        finding.popBytes = *returns.popBytes.begin();
    return finding;
}

// Call it only once allPlain holds: at() throws std::out_of_range for a function not exported
// under its plain name. If a name occurs twice, emplace keeps the first entry.
std::vector<FunctionFinding> examineCode(const PeImage &image)
{
    std::map<std::string, const Export *> byName;
    for (const Export &entry : image.exports())
        byName.emplace(entry.name, &entry);
    std::vector<FunctionFinding> findings;
    for (const DriverFunction &function : driverFunctions())
        findings.push_back(examineFunction(image, *byName.at(function.name), function));
    return findings;
}

// Functions that show a convention must all show the same one.
Convention conventionOf(const std::vector<FunctionFinding> &functions)
{
    const auto count = [&](CodeFinding kind) {
        return std::count_if(functions.begin(), functions.end(),
                             [kind](const FunctionFinding &function) { return function.finding == kind; });
    };
    const auto stdcall = count(CodeFinding::Stdcall);
    const auto cdecl = count(CodeFinding::Cdecl);
    // Findings other than these three have no vote: 10 stdcall and 5 without arguments give
    // Stdcall, but 9 stdcall and 1 cdecl give CannotTell.
    if (count(CodeFinding::OtherPop) > 0 || (stdcall > 0 && cdecl > 0) || stdcall + cdecl == 0)
        return Convention::CannotTell;
    return stdcall > 0 ? Convention::Stdcall : Convention::Cdecl;
}

Fit fitOf(const Verdict &verdict)
{
    // argumentsDiffer has to be tested here, because OtherPop also makes the convention
    // CannotTell, which would otherwise end in the default below as a fit.
    if (!verdict.isDll || verdict.machine == Machine::Other || !allPlain(verdict.names) || verdict.argumentsDiffer)
        return Fit::None;
    if (verdict.machine == Machine::X64)
        return Fit::Win64;
    switch (verdict.convention) {
    case Convention::Stdcall: return Fit::Win32Stdcall;
    case Convention::Cdecl: return Fit::Win32Cdecl;
    default: return Fit::Win32EitherConvention;
    }
}

} // namespace

const std::vector<DriverFunction> &driverFunctions()
{
    // Built once, on the first call, and shared by reference afterwards. The included file is
    // pasted between the braces, so it may hold only DriverFunction initialisers. Its order is the
    // order of the findings.
    static const std::vector<DriverFunction> functions = {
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
    verdict.names = findNames(image.exports());
    if (verdict.isDll && verdict.machine == Machine::X86 && allPlain(verdict.names)) {
        verdict.functions = examineCode(image);
        verdict.convention = conventionOf(verdict.functions);
        verdict.argumentsDiffer = std::any_of(verdict.functions.begin(), verdict.functions.end(),
                                              [](const FunctionFinding &function) {
                                                  return function.finding == CodeFinding::OtherPop;
                                              });
    }
    // Must come last, since fitOf reads the fields set above.
    verdict.fit = fitOf(verdict);
    return verdict;
}

int exitCodeFor(Fit fit)
{
    switch (fit) {
    case Fit::Win64:
    case Fit::Win32Stdcall:
    case Fit::Win32Cdecl:
        return 0;
    case Fit::Win32EitherConvention:
        return 2;
    case Fit::None:
        break;
    }
    return 1;
}

} // namespace dllcheck
