/*
 * Replays the loader's search over candidates already gathered and turns it into text. walk drives
 * both reports: it asks verdictOf what the loader does with a candidate, has lineOf and findingOf
 * word it, and stops at the taken file or a fatal one. refusal prints the walk's lines between the
 * loader's message and the advice, while passedOver uses only its notes on skipped files.
 * elfKindOf supplies the kinds that verdictOf compares, so it has to run before either report.
 */
#include "LibrarySearch.h"

#include <cerrno>
#include <cstring>

#include "OutsideText.h"

namespace librarysearch {

// The header's extern declaration gives this array external linkage; a const at namespace scope
// would otherwise be private to this file.
const char WhatToDo[] = "mkdir -p ~/korvane && cp /path/to/maker/libKorvane_LEDDriver_SDK.so ~/korvane/ && LD_LIBRARY_PATH=~/korvane ledpanel";

namespace {

using outsidetext::readable;

enum class Verdict {
    Absent,   // nothing there: the loader goes on
    Skipped,  // something there that the loader goes past
    EndsList, // the loader searches no further in this list
    Fatal,    // the loader stops the whole search with an error
    Fits      // the loader takes it
};

// ELF's e_machine numbers of the machines a Linux library is likely built for.
std::string machineName(int machine)
{
    switch (machine) {
    case 2: return "SPARC";
    case 3: return "x86 (i386)";
    case 8: return "MIPS";
    case 20: return "PowerPC";
    case 21: return "PowerPC 64";
    case 22: return "IBM S/390";
    case 40: return "ARM";
    case 43: return "SPARC 64";
    case 62: return "x86-64";
    case 183: return "AArch64 (64-bit ARM)";
    case 243: return "RISC-V";
    case 258: return "LoongArch";
    default: return "machine " + std::to_string(machine);
    }
}

std::string bits(int elfClass) { return elfClass == 1 ? "32-bit" : elfClass == 2 ? "64-bit" : "unknown class"; }

// The order of the tests decides the outcome. Class is compared before byte order, so for a 64-bit
// little-endian program a 32-bit big-endian file is Skipped, while a 64-bit big-endian one is
// Fatal.
Verdict verdictOf(const Candidate &candidate, const ElfKind &program)
{
    switch (candidate.state) {
    // A link that leads nowhere is Skipped, not Absent, so that walk keeps a note of it; the
    // loader moves on in both cases.
    case Candidate::State::Absent: return candidate.links.empty() ? Verdict::Absent : Verdict::Skipped;
    case Candidate::State::Unreadable: return Verdict::Skipped;
    case Candidate::State::OpenFailed: return Verdict::EndsList;
    case Candidate::State::Found: break;
    }
    const ElfKind &kind = candidate.kind;
    if (candidate.error != 0 || !kind.elf || !kind.complete)
        return Verdict::Fatal;
    if (kind.elfClass != program.elfClass)
        return Verdict::Skipped;
    if (kind.byteOrder != program.byteOrder)
        return Verdict::Fatal;
    if (kind.machine != program.machine)
        return Verdict::Skipped;
    return Verdict::Fits;
}

std::string listName(List list)
{
    switch (list) {
    case List::LibraryPath: return "LD_LIBRARY_PATH";
    case List::RunPath: return "the program's RUNPATH";
    case List::System: return "the system's folders";
    }
    return {};
}

// Joined without normalising, since isTaken compares the result character by character with
// loadedPath: a folder must be spelt as the loader spells it. Texts pass the path through
// readable, comparisons do not.
std::string filePath(const Search &search, const Candidate &candidate)
{
    return candidate.folder + "/" + search.libraryName;
}

// "file -> link -> target" for a file that is a link.
std::string linkChain(const Search &search, const Candidate &candidate)
{
    std::string text = readable(filePath(search, candidate));
    for (const std::string &target : candidate.links)
        text += " -> " + readable(target);
    return text;
}

// Why a library of the wrong kind is not this program's, in plain words.
std::string wrongKind(const ElfKind &kind, const ElfKind &program)
{
    // Names the first difference in verdictOf's order. The last return does not compare the
    // machines itself, so the caller must already have found a mismatch.
    if (kind.elfClass != program.elfClass)
        return "this is a " + bits(kind.elfClass) + " library; LedPanel for Linux is " + bits(program.elfClass);
    if (kind.byteOrder != program.byteOrder)
        return "its bytes are in the other order; it is for another machine";
    return "this is a library for " + machineName(kind.machine) + "; LedPanel for Linux here is for " +
           machineName(program.machine);
}

std::string errorText(int error) { return error == 0 ? std::string() : std::strerror(error); }

struct Finding
{
    std::string file;   // the file, its links and what it is
    std::string reason; // why the loader went past it or stopped; empty when it took it
};

// What the folder held, and why the loader did what it did with it.
Finding findingOf(const Search &search, const Candidate &candidate, Verdict verdict)
{
    const std::string file = linkChain(search, candidate);
    const std::string error = errorText(candidate.error);
    switch (candidate.state) {
    case Candidate::State::Absent:
        return {candidate.links.empty() ? "no " + search.libraryName : file, "the link's target does not exist"};
    case Candidate::State::Unreadable: return {file, "it may not be read (" + error + ")"};
    case Candidate::State::OpenFailed:
        return {file, "it cannot be opened (" + error + ")" +
                          (candidate.error == ELOOP ? ", a link that leads back to itself, as the package's search stop" : "") +
                          "; the loader searches no further in " + listName(candidate.list)};
    case Candidate::State::Found: break;
    }
    // Comes before describe, because a failed read leaves kind at its defaults, which would be
    // worded as "not an ELF file".
    if (candidate.error != 0)
        return {file, "it cannot be read (" + error + "); the loader stops here"};
    const std::string described = file + " (" + describe(candidate.kind) + ")";
    switch (verdict) {
    case Verdict::Skipped: return {described, wrongKind(candidate.kind, search.program)};
    case Verdict::Fatal: return {described, "not a library the loader can read; it stops here"};
    default: return {described, {}};
    }
}

// The line of the walk for one folder's finding.
std::string lineOf(const Search &search, const Candidate &candidate, Verdict verdict)
{
    const std::string place = readable(candidate.folder) + " (" + listName(candidate.list) + "): ";
    if (verdict == Verdict::Absent)
        return place + "no " + search.libraryName;
    const Finding finding = findingOf(search, candidate, verdict);
    if (verdict == Verdict::Skipped)
        return place + finding.file + ", passed over: " + finding.reason;
    if (finding.reason.empty())
        return place + finding.file + ": taken";
    return place + finding.file + ": " + finding.reason;
}

struct Walk
{
    std::vector<std::string> lines;    // one per folder searched
    std::vector<std::string> skipped;  // a note per file passed over or stopped at
    bool reachedTaken = false;
};

// The loader's own answer outranks the verdict: once loadedPath is set, only an equal path counts
// as taken, and Fits matters only while it is empty.
bool isTaken(const Search &search, const Candidate &candidate, Verdict verdict)
{
    return search.loadedPath.empty() ? verdict == Verdict::Fits : filePath(search, candidate) == search.loadedPath;
}

// The folders in the loader's order, up to where it stopped or took a file.
Walk walk(const Search &search)
{
    Walk result;
    bool listEnded = false;
    bool cacheNoted = false;
    List current = List::LibraryPath;
    for (const Candidate &candidate : search.candidates) {
        // Each list starts open again: after a looping link in an LD_LIBRARY_PATH folder the rest
        // of that list is skipped, but the RUNPATH folders are still walked. This relies on the
        // candidates being grouped by list.
        if (candidate.list != current) {
            current = candidate.list;
            listEnded = false;
        }
        if (listEnded)
            continue;
        // The loader asks its cache before the system's folders, so this line precedes the first
        // of them; the flag keeps it to one line however many follow.
        if (current == List::System && !cacheNoted) {
            result.lines.push_back("the system's library cache (/etc/ld.so.cache)");
            cacheNoted = true;
        }
        const Verdict verdict = verdictOf(candidate, search.program);
        result.lines.push_back(lineOf(search, candidate, verdict));
        // Tested before the notes are added, so that the taken file gets a line but no note.
        if (isTaken(search, candidate, verdict)) {
            result.reachedTaken = true;
            return result;
        }
        if (verdict != Verdict::Absent) {
            const Finding finding = findingOf(search, candidate, verdict);
            result.skipped.push_back(finding.file + ": " + finding.reason);
        }
        if (verdict == Verdict::Fatal)
            return result;
        listEnded = verdict == Verdict::EndsList;
    }
    return result;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

bool inAlternativesFolder(const std::string &folder)
{
    const std::string name = "/alternatives";
    // The slash in the name makes the whole last folder match: /etc/alternatives passes,
    // /etc/myalternatives does not. The size test must come first, or the subtraction would wrap
    // round and compare would throw.
    return folder.size() >= name.size() && folder.compare(folder.size() - name.size(), name.size(), name) == 0;
}

// The alternative a link of the search passes through (a link in a folder
// named alternatives, as update-alternatives keeps them), and its choice.
std::string alternativeNote(const Search &search)
{
    for (const Candidate &candidate : search.candidates) {
        // An entry counts only if another follows it, since that next one is the choice to report.
        // With the links /etc/alternatives/x.so and /opt/a/x.so, i = 0 gives the name x.so and the
        // choice /opt/a/x.so.
        for (std::size_t i = 0; i + 1 < candidate.links.size(); ++i) {
            const std::string &link = candidate.links[i];
            const std::size_t slash = link.rfind('/');
            if (slash == std::string::npos || !inAlternativesFolder(link.substr(0, slash)))
                continue;
            const bool last = i + 2 == candidate.links.size();
            const bool missing = last && candidate.state == Candidate::State::Absent;
            return "The package's driver library is the alternative " + readable(link.substr(slash + 1)) + " (" +
                   readable(link) + "), which chooses " + readable(candidate.links[i + 1]) +
                   (missing ? ", which does not exist" : "") + ".\n" +
                   "To choose another: sudo update-alternatives --config " + readable(link.substr(slash + 1)) + "\n";
        }
    }
    return {};
}

} // namespace

ElfKind elfKindOf(const unsigned char *bytes, std::size_t size)
{
    ElfKind kind;
    kind.elf = size >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
    // Bytes up to index 19 are read below, so a shorter file stops here with elf set and complete
    // false, which verdictOf turns into Fatal.
    if (!kind.elf || size < 20)
        return kind;
    kind.elfClass = bytes[4];
    kind.byteOrder = bytes[5];
    // The ELF header takes 52 bytes in the 32-bit class and 64 in the 64-bit one; an unknown class
    // is held to the larger size.
    kind.complete = size >= (kind.elfClass == 1 ? 52u : 64u);
    // The two bytes at 18 are in the file's own order: 02 01 in a little-endian file gives 1 << 8
    // | 2 = 258, LoongArch, which a big-endian file would store as 01 02.
    kind.machine = kind.byteOrder == 2 ? bytes[18] << 8 | bytes[19] : bytes[19] << 8 | bytes[18];
    return kind;
}

std::string describe(const ElfKind &kind)
{
    if (!kind.elf)
        return "not an ELF file";
    if (!kind.complete)
        return "an ELF file too short for its header";
    return "ELF " + bits(kind.elfClass) + ", " + machineName(kind.machine);
}

std::string refusal(const Search &search)
{
    std::string text = readable(search.loaderMessage) + "\n";
    if (!search.missingFunctions.empty())
        text += readable(search.loadedPath) + " lacks " + std::to_string(search.missingFunctions.size()) +
                " of the 15 functions: " + joined(search.missingFunctions) + "\n";
    const Walk found = walk(search);
    text += "Where LedPanel looked for " + search.libraryName + ", in the loader's order:\n";
    for (const std::string &line : found.lines)
        text += "  " + line + "\n";
    // The loader may have taken a file whose path equals no candidate's, such as one its cache
    // named; without this line the list would end without it.
    if (!search.loadedPath.empty() && !found.reachedTaken)
        text += "  " + readable(search.loadedPath) + ": taken\n";
    text += alternativeNote(search);
    text += "To use the maker's library, put it in a folder of your own and start LedPanel so:\n  ";
    text += WhatToDo;
    return text;
}

std::vector<std::string> passedOver(const Search &search)
{
    std::vector<std::string> notes;
    // Each note names loadedPath as the file taken instead, so this is for a search where the
    // loader did take one.
    for (const std::string &skipped : walk(search).skipped)
        notes.push_back("the loader passed over " + skipped + "; it took " + readable(search.loadedPath) + " instead");
    return notes;
}

} // namespace librarysearch
