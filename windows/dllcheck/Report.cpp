/*
 * Turns a finished Verdict into the plain text a user reads, and judges nothing itself.
 * printReport runs the print helpers in a fixed order: first the facts (bitness, names,
 * convention), then the verdict and the general notes on mismatches. The helpers share no changing
 * state; those that report findings read the same const Verdict. Which zip is named follows from
 * the fit field alone, while the reasons for a misfit are worked out from the other fields.
 * printCannotRead takes the place of the whole report when there is only an error to tell.
 */
#include "Report.h"

#include <algorithm>
#include <vector>

#ifndef LEDPANEL_VERSION
#error "LEDPANEL_VERSION must name the release, e.g. -DLEDPANEL_VERSION=\"0.1\""
#endif

namespace dllcheck {

namespace {

// The zip names below are built from Version at program start, and constants in one source file
// are initialised from top to bottom, so Version has to stay above them. With "0.1" the first name
// becomes LedPanel-0.1-win64.zip.
const std::string Version = LEDPANEL_VERSION;
const std::string ZipWin64 = "LedPanel-" + Version + "-win64.zip";
const std::string ZipStdcall = "LedPanel-" + Version + "-win32-stdcall.zip";
const std::string ZipCdecl = "LedPanel-" + Version + "-win32-cdecl.zip";

void printHeading(std::FILE *out, const std::string &path)
{
    std::fprintf(out, "KvusbDllCheck (LedPanel %s): which LedPanel zip fits a driver DLL\n\n", Version.c_str());
    std::fprintf(out, "DLL: %s\n\n", path.c_str());
}

// Called for machines other than x86 and x64. A code without a name here is shown as a number, so
// the report still identifies the machine.
std::string machineName(std::uint16_t code)
{
    switch (code) {
    case 0xAA64: return "ARM64";
    case 0x01C4: return "ARM";
    case 0x0200: return "Itanium";
    default: return hex(code, 4);
    }
}

void printBitness(std::FILE *out, const Verdict &verdict)
{
    switch (verdict.machine) {
    case Machine::X86:
        std::fprintf(out, "Bitness: 32-bit (machine x86)\n");
        break;
    case Machine::X64:
        std::fprintf(out, "Bitness: 64-bit (machine x64)\n");
        break;
    case Machine::Other:
        std::fprintf(out, "Bitness: machine %s, neither x86 nor x64: no LedPanel build can load it\n",
                     machineName(verdict.machineCode).c_str());
        break;
    }
    // Kept apart from the switch because being a program rather than a DLL does not depend on the
    // machine.
    if (!verdict.isDll)
        std::fprintf(out, "Kind: this file is a program, not a DLL\n");
}

// The pointers lead into verdict.names, so they hold only while that Verdict lives and its vector
// stays unchanged. The order of the names is kept.
std::vector<const NameFinding *> namesIn(const Verdict &verdict, NameState state)
{
    std::vector<const NameFinding *> found;
    for (const NameFinding &name : verdict.names) {
        if (name.state == state)
            found.push_back(&name);
    }
    return found;
}

void printNames(std::FILE *out, const Verdict &verdict)
{
    // Both lists are needed before anything prints: the good news requires both to be empty, and a
    // DLL with names of both kinds gets both blocks.
    const auto decorated = namesIn(verdict, NameState::DecoratedOnly);
    const auto missing = namesIn(verdict, NameState::Missing);
    if (decorated.empty() && missing.empty()) {
        std::fprintf(out, "Names: all %zu functions are exported under the plain names LedPanel imports\n",
                     verdict.names.size());
        return;
    }
    if (!decorated.empty()) {
        std::fprintf(out,
                     "Names: %zu of the functions are exported only under decorated names, such as %s.\n"
                     "  Such names mean stdcall, but LedPanel imports the plain names (%s),\n"
                     "  so none of the LedPanel zips fits this DLL. Decorated:\n",
                     decorated.size(), decorated.front()->decoratedName.c_str(), decorated.front()->function.name);
        for (const NameFinding *name : decorated)
            std::fprintf(out, "    %s\n", name->decoratedName.c_str());
    }
    if (!missing.empty()) {
        std::fprintf(out, "Missing: %zu of the %zu functions LedPanel imports are not exported at all:\n",
                     missing.size(), verdict.names.size());
        for (const NameFinding *name : missing)
            std::fprintf(out, "    %s\n", name->function.name);
    }
}

// "ret 0Ch" and "ret 4" as the start of aligned columns.
std::string column(std::string text)
{
    // The width is at least 9 and at least one more than the text, so resize pads but does not
    // cut, and a space always separates the columns. "ret 0Ch" grows from 7 characters to 9, "ret
    // 0FFFCh" from 10 to 11.
    text.resize(std::max<std::size_t>(text.size() + 1, 9), ' ');
    return text;
}

std::string findingText(const FunctionFinding &function)
{
    const std::string bytes = std::to_string(function.function.argumentBytes);
    switch (function.finding) {
    case CodeFinding::NoArguments: return "takes no arguments: tells nothing";
    case CodeFinding::Stdcall: return column(returnText(function.popBytes)) + "stdcall (removes its " + bytes + " argument bytes)";
    case CodeFinding::Cdecl: return column("ret") + "cdecl (leaves its " + bytes + " argument bytes to the caller)";
    // The instruction is shown as a disassembler writes it, the sentence in decimal. With popBytes
    // 12 and 8 argument bytes the text is "ret 0Ch  removes 12 bytes, but LedPanel passes 8".
    case CodeFinding::OtherPop:
        return column(returnText(function.popBytes)) + "removes " + std::to_string(function.popBytes)
            + " bytes, but LedPanel passes " + bytes;
    case CodeFinding::Forwarded: return "forwarded to " + function.forwardedTo + ": cannot tell";
    case CodeFinding::OnlyJumpsElsewhere: return "only jumps elsewhere: cannot tell";
    case CodeFinding::NotInCode: return "its address is not in the DLL's code: cannot tell";
    case CodeFinding::NoReturnFound: return "no return found: cannot tell";
    case CodeFinding::MixedReturns: return "returns in different ways: cannot tell";
    case CodeFinding::UnreadableCode: return "code this check cannot follow: cannot tell";
    }
    // Reached only by a value outside the enumeration. Leaving default out of the switch lets
    // compilers warn when a new CodeFinding has no text.
    return "cannot tell";
}

const char *conventionText(Convention convention)
{
    switch (convention) {
    case Convention::Stdcall: return "stdcall";
    case Convention::Cdecl: return "cdecl";
    default: return "cannot tell";
    }
}

void printConvention(std::FILE *out, const Verdict &verdict)
{
    // NotJudged means there is no convention to report, so the whole section is left out rather
    // than shown as "cannot tell".
    if (verdict.convention == Convention::NotJudged)
        return;
    std::fprintf(out, "Calling convention: %s, judged from how each function returns:\n",
                 conventionText(verdict.convention));
    // The names are padded to 33 columns to line up the findings; a longer name is printed whole
    // and pushes its finding to the right.
    for (const FunctionFinding &function : verdict.functions)
        std::fprintf(out, "  %-33s %s\n", function.function.name, findingText(function).c_str());
}

// The reasons are tested independently, so a DLL that fails in several ways gets a line for each.
// The closing advice prints in every case.
void printReasonsNoneFits(std::FILE *out, const Verdict &verdict)
{
    std::fprintf(out, "Verdict: none of the LedPanel zips fits this DLL:\n");
    if (!verdict.isDll)
        std::fprintf(out, "  - it is not a DLL;\n");
    if (verdict.machine == Machine::Other)
        std::fprintf(out, "  - it is built for a processor LedPanel is not built for;\n");
    if (!namesIn(verdict, NameState::DecoratedOnly).empty())
        std::fprintf(out, "  - it exports decorated names where LedPanel imports plain ones;\n");
    if (!namesIn(verdict, NameState::Missing).empty())
        std::fprintf(out, "  - it lacks functions LedPanel imports;\n");
    if (verdict.argumentsDiffer)
        std::fprintf(out, "  - its functions take other arguments than LedPanel passes;\n");
    std::fprintf(out, "  ask the maker for the DLL that goes with LedPanel's functions.\n");
}

// The DLLs forwarded exports lead to ("OTHER.Function" is in OTHER.dll).
std::vector<std::string> forwardTargets(const Verdict &verdict)
{
    std::vector<std::string> targets;
    for (const FunctionFinding &function : verdict.functions) {
        if (function.finding != CodeFinding::Forwarded)
            continue;
        // The last dot is the one that counts, because a DLL name may hold dots itself:
        // "A.B.Function" gives "A.B.dll". Without a dot, rfind returns npos and substr keeps the
        // whole text.
        const std::string dll = function.forwardedTo.substr(0, function.forwardedTo.rfind('.')) + ".dll";
        // Several functions often forward to the same DLL, so each target is listed once, in the
        // order first met. The comparison is by exact spelling, including case.
        if (std::find(targets.begin(), targets.end(), dll) == targets.end())
            targets.push_back(dll);
    }
    return targets;
}

void printForwardTargets(std::FILE *out, const Verdict &verdict)
{
    for (const std::string &dll : forwardTargets(verdict))
        std::fprintf(out, "  Functions are forwarded to %s: check that DLL too, its code tells.\n", dll.c_str());
}

void printVerdict(std::FILE *out, const Verdict &verdict)
{
    switch (verdict.fit) {
    case Fit::Win64:
        std::fprintf(out, "Verdict: %s fits this DLL.\n", ZipWin64.c_str());
        break;
    case Fit::Win32Stdcall:
        std::fprintf(out, "Verdict: %s fits this DLL.\n", ZipStdcall.c_str());
        break;
    case Fit::Win32Cdecl:
        std::fprintf(out, "Verdict: %s fits this DLL.\n", ZipCdecl.c_str());
        break;
    case Fit::Win32EitherConvention:
        // The two names at the end fill the placeholders in order, stdcall as the first try and
        // cdecl as the fallback. Swapping them would reverse the advice.
        std::fprintf(out,
                     "Verdict: one of the two 32-bit zips fits, but the DLL's code does not show which.\n"
                     "  Try %s first, as most such DLLs are stdcall;\n"
                     "  if LedPanel then crashes or behaves erratically, use %s.\n"
                     "  The maker's header may say: __stdcall, WINAPI or CALLBACK mean stdcall.\n",
                     ZipStdcall.c_str(), ZipCdecl.c_str());
        printForwardTargets(out, verdict);
        break;
    case Fit::None:
        printReasonsNoneFits(out, verdict);
        break;
    }
}

void printMismatches(std::FILE *out)
{
    std::fprintf(out,
                 "\nWhat a mismatch looks like:\n"
                 "  - A 64-bit LedPanel with a 32-bit DLL, or the other way round: Windows does not\n"
                 "    start LedPanel.exe: \"The application was unable to start correctly (0xc000007b)\".\n"
                 "  - A DLL lacking one of the plain names (also one exporting only decorated names):\n"
                 "    \"The procedure entry point ... could not be located\", and LedPanel does not start.\n"
                 "  - The other 32-bit calling convention: LedPanel starts, but the stack is corrupted\n"
                 "    after the first call into the DLL, so it crashes or behaves erratically.\n");
}

} // namespace

std::string returnText(std::uint16_t popBytes)
{
    // A plain ret and a "ret 0" both remove nothing but the return address, so they share one
    // text.
    if (popBytes == 0)
        return "ret";
    // Below 10 the decimal and hexadecimal digits are the same, so no "h" is needed.
    if (popBytes < 10)
        return "ret " + std::to_string(popBytes);
    // A 16-bit value has at most four hexadecimal digits, so these and the closing zero fit.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(popBytes));
    // Hexadecimal as Microsoft's disassembler writes it: "0Ch", "10h".
    const bool startsWithLetter = digits[0] >= 'A';
    // A leading letter gets a 0 in front so that the number cannot be taken for a name: 12 gives
    // "C" and then "ret 0Ch", while 16 gives "10" and then "ret 10h".
    return std::string("ret ") + (startsWithLetter ? "0" : "") + digits + "h";
}

void printReport(std::FILE *out, const std::string &path, const Verdict &verdict)
{
    printHeading(out, path);
    printBitness(out, verdict);
    printNames(out, verdict);
    printConvention(out, verdict);
    std::fprintf(out, "\n");
    printVerdict(out, verdict);
    printMismatches(out);
}

// The reason is set between a colon and a full stop, so callers pass a phrase without closing
// punctuation.
void printCannotRead(std::FILE *out, const std::string &path, const std::string &why)
{
    printHeading(out, path);
    std::fprintf(out, "Cannot check it: %s.\n", why.c_str());
}

} // namespace dllcheck
