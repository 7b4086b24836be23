/*
 * Writes a Verdict as plain text for someone choosing a download, to whichever stream the caller
 * passes in. The findings come first (bitness, names, argument bytes, forwarders), then the
 * verdict, then a fixed explanation of what a mismatch looks like. Each section picks the
 * functions it needs out of verdict.names afresh, and none of them changes the verdict. The
 * verdict line follows verdict.fit, while the reasons for a misfit are worked out again from the
 * machine and the names. A file that yields no Verdict gets the same heading and a single line
 * saying why.
 */
#include "Report.h"

#include <algorithm>
#include <vector>

#ifndef LEDPANEL_VERSION
#error "LEDPANEL_VERSION must name the release, e.g. -DLEDPANEL_VERSION=\"0.1\""
#endif

namespace dllcheck {

namespace {

// Must stay above the two zip names: constants in one file are initialised in the order they are
// defined, and both names are built from this one. With "0.1" the first becomes
// "LedPanel-0.1-win64.zip".
const std::string Version = LEDPANEL_VERSION;
const std::string ZipWin64 = "LedPanel-" + Version + "-win64.zip";
const std::string ZipWin32 = "LedPanel-" + Version + "-win32.zip";

void printHeading(std::FILE *out, const std::string &path)
{
    std::fprintf(out, "KvusbDllCheck (LedPanel %s): which LedPanel zip fits a driver DLL\n\n", Version.c_str());
    std::fprintf(out, "DLL: %s\n\n", path.c_str());
}

// Reached only for Machine::Other, so x86 and x64 need no case here. A code without a name is
// shown as the number itself through hex(code, 4).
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
}

// The result points into verdict.names and keeps its order. The verdict must outlive the list, and
// its names must not be added to or removed while the list is in use.
std::vector<const NameFinding *> namesIn(const Verdict &verdict, NameState state)
{
    std::vector<const NameFinding *> found;
    for (const NameFinding &name : verdict.names) {
        if (name.state == state)
            found.push_back(&name);
    }
    return found;
}

// The decorated and missing parts are independent, so one DLL can get both. With 15 functions, 2
// of them only decorated and 1 missing, it prints a block for the 2 and then "Missing: 1 of the
// 15". The "all functions" line needs both lists empty.
void printNames(std::FILE *out, const Verdict &verdict)
{
    const auto decorated = namesIn(verdict, NameState::DecoratedOnly);
    const auto missing = namesIn(verdict, NameState::Missing);
    if (decorated.empty() && missing.empty()) {
        std::fprintf(out, "Names: all %zu functions are exported under the plain names LedPanel imports\n",
                     verdict.names.size());
        return;
    }
    if (!decorated.empty()) {
        // Taking front() as the example relies on the list not being empty, which the test above
        // ensures.
        std::fprintf(out,
                     "Names: %zu of the functions are exported only under decorated names, such as %s.\n"
                     "  LedPanel imports the plain names (%s), so none of\n"
                     "  the LedPanel zips fits this DLL. Decorated:\n",
                     decorated.size(), decorated.front()->decoratedName.c_str(), decorated.front()->name.c_str());
        for (const NameFinding *name : decorated)
            std::fprintf(out, "    %s\n", name->decoratedName.c_str());
    }
    if (!missing.empty()) {
        std::fprintf(out, "Missing: %zu of the %zu functions LedPanel imports are not exported at all:\n",
                     missing.size(), verdict.names.size());
        for (const NameFinding *name : missing)
            std::fprintf(out, "    %s\n", name->name.c_str());
    }
}

// Lists a function once however many misfitting twins it has, so the size of the result counts
// functions, not twins. Like namesIn, it returns pointers into the verdict.
std::vector<const NameFinding *> namesWithMisfittingTwins(const Verdict &verdict)
{
    std::vector<const NameFinding *> found;
    for (const NameFinding &name : verdict.names) {
        if (!name.misfittingTwins.empty())
            found.push_back(&name);
    }
    return found;
}

// A stdcall function's decorated twin tells the bytes it takes off the
// stack; other bytes than LedPanel passes are the misfit its button reports.
void printMisfittingTwins(std::FILE *out, const Verdict &verdict)
{
    const auto misfits = namesWithMisfittingTwins(verdict);
    if (misfits.empty())
        return;
    std::fprintf(out,
                 "Argument bytes: %zu of the functions are exported under a decorated name too, whose\n"
                 "  stdcall argument bytes differ from what LedPanel passes; the 32-bit LedPanel\n"
                 "  would show a failure box after each call of them:\n",
                 misfits.size());
    // One line is printed for each twin, so there can be more lines than the count above them: a
    // function with two misfitting twins counts as 1 and takes two lines.
    for (const NameFinding *name : misfits)
        for (const DecoratedTwin &twin : name->misfittingTwins)
            std::fprintf(out, "    %s takes %s bytes of arguments (%s); LedPanel passes %d\n", name->name.c_str(),
                         twin.bytes.c_str(), twin.name.c_str(), name->passedBytes);
}

// Each reason has its own test and several can appear together. A new cause for Fit::None needs a
// line here too, or the report would refuse the DLL without saying why.
void printReasonsNoneFits(std::FILE *out, const Verdict &verdict)
{
    std::fprintf(out, "Verdict: none of the LedPanel zips fits this DLL:\n");
    if (verdict.machine == Machine::Other)
        std::fprintf(out, "  - it is built for a processor LedPanel is not built for;\n");
    if (!namesIn(verdict, NameState::DecoratedOnly).empty())
        std::fprintf(out, "  - it exports decorated names where LedPanel imports plain ones;\n");
    if (!namesIn(verdict, NameState::Missing).empty())
        std::fprintf(out, "  - it lacks functions LedPanel imports;\n");
    if (!namesWithMisfittingTwins(verdict).empty())
        std::fprintf(out, "  - functions of it take other argument bytes than LedPanel passes;\n");
    std::fprintf(out, "  ask the maker for the DLL that goes with LedPanel's functions.\n");
}

// The DLL a forwarder leads to: "OTHER.Function" is in OTHER.dll.
std::string forwardTargetDll(const std::string &forwardedTo)
{
    // Cutting at the last dot keeps dots inside the DLL's own name: "A.B.Function" gives
    // "A.B.dll". Without a dot, rfind returns npos and substr keeps the whole text, so "OTHER"
    // gives "OTHER.dll".
    return forwardedTo.substr(0, forwardedTo.rfind('.')) + ".dll";
}

// Names each DLL once, in the order the functions first lead to it, so that ten functions
// forwarded to one DLL produce a single notice.
std::vector<std::string> forwardTargets(const std::vector<const NameFinding *> &forwarded)
{
    std::vector<std::string> targets;
    for (const NameFinding *name : forwarded) {
        const std::string dll = forwardTargetDll(name->forwardedTo);
        if (std::find(targets.begin(), targets.end(), dll) == targets.end())
            targets.push_back(dll);
    }
    return targets;
}

// Windows loads the DLLs forwarders lead to when it starts LedPanel; the
// check cannot see whether the user has them.
void printForwarders(std::FILE *out, const Verdict &verdict)
{
    std::vector<const NameFinding *> forwarded;
    for (const NameFinding &name : verdict.names) {
        if (!name.forwardedTo.empty())
            forwarded.push_back(&name);
    }
    if (forwarded.empty())
        return;
    std::fprintf(out, "Forwarded: %zu of the functions are forwarded to another DLL:\n", forwarded.size());
    // The name is padded to 33 columns to line up the arrows; a longer name is printed whole and
    // only shifts its own arrow.
    for (const NameFinding *name : forwarded)
        std::fprintf(out, "    %-33s -> %s\n", name->name.c_str(), name->forwardedTo.c_str());
    for (const std::string &dll : forwardTargets(forwarded))
        std::fprintf(out, "  Windows must find %s as well, of the same bitness, when LedPanel starts:\n"
                          "  keep it beside LedPanel.exe.\n",
                     dll.c_str());
}

void printWin32Note(std::FILE *out)
{
    // The 15 is written into this text, while printNames takes its count from verdict.names. If
    // the list of functions changes, this number has to be changed by hand.
    std::fprintf(out,
                 "  Any 32-bit DLL exporting the 15 plain names fits it, whatever its calling\n"
                 "  convention (stdcall, cdecl, or Pascal's default register convention):\n"
                 "  LedPanel's calls adapt to the DLL at run time. ECX-first fastcall and the\n"
                 "  old left-to-right \"pascal\" convention are neither served nor detected.\n");
}

void printVerdict(std::FILE *out, const Verdict &verdict)
{
    // There is no default, so a Fit value added without a case here would leave the report with no
    // verdict line.
    switch (verdict.fit) {
    case Fit::Win64:
        std::fprintf(out, "Verdict: %s fits this DLL.\n", ZipWin64.c_str());
        break;
    case Fit::Win32:
        std::fprintf(out, "Verdict: %s fits this DLL.\n", ZipWin32.c_str());
        printWin32Note(out);
        break;
    case Fit::None:
        printReasonsNoneFits(out, verdict);
        break;
    }
}

void printMismatches(std::FILE *out)
{
    // This text is itself the format string, so a percent sign added to it must be doubled. It
    // takes nothing from the verdict and is printed even when a zip fits.
    std::fprintf(out,
                 "\nWhat a mismatch looks like:\n"
                 "  - A 64-bit LedPanel with a 32-bit DLL, or the other way round: Windows does not\n"
                 "    start LedPanel.exe: \"The application was unable to start correctly (0xc000007b)\".\n"
                 "  - A DLL lacking one of the plain names (also one exporting only decorated names):\n"
                 "    \"The procedure entry point ... could not be located\", and LedPanel does not start.\n"
                 "  - A 32-bit function taking other argument bytes off the stack than LedPanel passes:\n"
                 "    its button shows a failure box naming the function and both byte counts.\n");
}

} // namespace

// The blank line before the verdict is written here because any section above it may be the last
// to print: the argument and forwarder sections print nothing when they have nothing to list.
// printMismatches brings its own leading blank line.
void printReport(std::FILE *out, const std::string &path, const Verdict &verdict)
{
    printHeading(out, path);
    printBitness(out, verdict);
    printNames(out, verdict);
    printMisfittingTwins(out, verdict);
    printForwarders(out, verdict);
    std::fprintf(out, "\n");
    printVerdict(out, verdict);
    printMismatches(out);
}

// The reason is set inside a sentence that already ends in a full stop, so "why" should be a
// phrase without one, such as "the file is empty".
void printCannotRead(std::FILE *out, const std::string &path, const std::string &why)
{
    printHeading(out, path);
    std::fprintf(out, "Cannot check it: %s.\n", why.c_str());
}

} // namespace dllcheck
