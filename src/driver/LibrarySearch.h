#pragma once

// Why the driver library could not be used, or what the loader passed over
// on its way to the one it took, in words: where LedPanel looked, in the
// loader's order, what each file found there is, where the search stopped,
// and what to do. The facts come in as plain data (LoadedBinding.cpp gathers
// them from the loader and the file system), so that the texts are tested
// without either. Qt-free.
//
// The loader (glibc's) searches the folders of LD_LIBRARY_PATH, then the
// program's RUNPATH, then its cache and the system's folders. In each folder
// it opens the file by its name and:
//   - goes on to the next folder when there is none (a link that leads
//     nowhere included) or it may not read it;
//   - goes on too, without a word, past a library of the other ELF class
//     (32-bit) or for another machine;
//   - ends that list's search when the open fails otherwise (a link that
//     leads back to itself: the package's search stop);
//   - takes the first file that fits, and stops with an error at one that is
//     no ELF file it can read.

#include <cstddef>
#include <string>
#include <vector>

namespace librarysearch {

// What a file's first bytes say of it as an ELF object.
struct ElfKind
{
    bool elf = false;      // the magic number is there
    bool complete = false; // and the whole header of its class
    int elfClass = 0;      // 1: 32-bit, 2: 64-bit
    int byteOrder = 0;     // 1: little-endian, 2: big-endian
    int machine = 0;       // e_machine
};

ElfKind elfKindOf(const unsigned char *bytes, std::size_t size);

// "ELF 64-bit, x86-64", "not an ELF file", ...
std::string describe(const ElfKind &kind);

// The search list a folder is on.
enum class List { LibraryPath, RunPath, System };

struct Candidate
{
    enum class State {
        Absent,     // no file, or a link that leads nowhere
        Unreadable, // the open was refused (EACCES)
        OpenFailed, // any other failed open, ELOOP above all
        Found       // opened; kind says what it is
    };
    std::string folder;
    List list = List::System;
    State state = State::Absent;
    int error = 0;                  // errno of the failed open or read
    std::vector<std::string> links; // where each link of the file leads, in order
    ElfKind kind;
};

struct Search
{
    std::string libraryName;
    std::string loaderMessage;             // the loader's own text, when it refused
    std::string loadedPath;                // the file it took, when it took one
    std::vector<std::string> missingFunctions;
    std::vector<Candidate> candidates;     // in the loader's order
    ElfKind program;                       // this program's own kind
};

// The text of a refused start: the loader's message, the functions missing,
// the search folder by folder up to where it stopped, the package's choice
// of library when a link of the search is an alternative, and what to do.
std::string refusal(const Search &search);

// For a start that went ahead: one line for each file the loader passed over
// before the one it took; none when it took the first file it found.
std::vector<std::string> passedOver(const Search &search);

// The one line of the way to use the maker's library, with the command.
extern const char WhatToDo[];

} // namespace librarysearch
