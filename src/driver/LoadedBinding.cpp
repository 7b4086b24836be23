// The binding of LedPanel on Linux: the driver library is loaded by its bare
// file name, so that the program's RUNPATH (beside the program first) and
// LD_LIBRARY_PATH apply exactly as to a library the loader binds, with all of
// its own symbols bound at once (RTLD_NOW) and none of them made visible to
// other libraries (RTLD_LOCAL); then each of the 15 functions is looked up,
// and a missing one refuses the start as a missing library does. The program
// so takes those 15 from the library and nothing else.
//
// When the library cannot be used, or the loader passed over a file on its
// way to the one it took, the search is gathered here, as the loader made it
// (its search list, each folder's file and what its ELF header says), and put
// in words by LibrarySearch.

#include "DriverBinding.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "LibrarySearch.h"

// The linker's name for the ELF header of the object it is linked into: the
// program's own, as this file is compiled into the program.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace kvusb {

BoundFunctions bound;

namespace {

using librarysearch::Candidate;
using librarysearch::List;

using Dlopen = void *(*)(const char *, int);

// The C library's own dlopen. The loader applies the RUNPATH of the object
// that calls dlopen; a sanitizer's interceptor of dlopen (AddressSanitizer's,
// in the sanitizer build) would be that caller, and the program's RUNPATH
// would not apply. Where the C library cannot be asked, dlopen as linked.
Dlopen systemDlopen()
{
    if (void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        if (void *address = dlsym(libc, "dlopen"))
            return reinterpret_cast<Dlopen>(address);
    }
    return &dlopen;
}

// The folders the loader searches for an object that handle loads, in its
// order (dlinfo's RTLD_DI_SERINFO).
std::vector<std::string> searchFolders(void *handle)
{
    Dl_serinfo size{};
    if (handle == nullptr || dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) != 0)
        return {};
    std::vector<unsigned char> storage(size.dls_size);
    auto *info = reinterpret_cast<Dl_serinfo *>(storage.data());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(handle, RTLD_DI_SERINFO, info) != 0)
        return {};
    std::vector<std::string> folders;
    for (unsigned int i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    return folders;
}

// How many of the program's folders come from LD_LIBRARY_PATH: the program's
// list is plain's (the C library's, which has no RUNPATH: LD_LIBRARY_PATH's
// folders, then the system's) with the program's RUNPATH between the two.
std::size_t libraryPathLength(const std::vector<std::string> &program, const std::vector<std::string> &plain)
{
    const std::size_t runPathLength = program.size() - plain.size();
    std::size_t length = 0;
    for (std::size_t k = 0; k <= plain.size(); ++k) {
        if (k > 0 && program[k - 1] != plain[k - 1])
            break;
        if (std::equal(plain.begin() + static_cast<std::ptrdiff_t>(k), plain.end(),
                       program.begin() + static_cast<std::ptrdiff_t>(k + runPathLength)))
            length = k;
    }
    return length;
}

// The program's search list, each folder with the list it is on.
std::vector<std::pair<std::string, List>> programSearch()
{
    const std::vector<std::string> program = searchFolders(dlopen(nullptr, RTLD_NOW));
    const std::vector<std::string> plain = searchFolders(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
    std::vector<std::pair<std::string, List>> folders;
    if (program.size() < plain.size()) {
        for (const std::string &folder : program)
            folders.emplace_back(folder, List::System);
        return folders;
    }
    const std::size_t fromLibraryPath = libraryPathLength(program, plain);
    const std::size_t fromRunPath = program.size() - plain.size();
    for (std::size_t i = 0; i < program.size(); ++i) {
        const List list = i < fromLibraryPath ? List::LibraryPath
                          : i < fromLibraryPath + fromRunPath ? List::RunPath
                                                              : List::System;
        folders.emplace_back(program[i], list);
    }
    return folders;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Where the links starting at path lead, each as a path; stops at a link
// already followed (a loop) or after as many as the system follows.
std::vector<std::string> linksFrom(std::string path)
{
    std::vector<std::string> links;
    std::set<std::string> seen{path};
    struct stat status{};
    while (links.size() < 40 && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            break;
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
        links.push_back(path);
        if (!seen.insert(path).second)
            break;
    }
    return links;
}

// What the loader meets in folder: opened as it opens it, and its header.
Candidate inspect(const std::string &folder, List list)
{
    Candidate candidate;
    candidate.folder = folder;
    candidate.list = list;
    const std::string path = folder + "/" + DriverLibraryName;
    candidate.links = linksFrom(path);
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        candidate.error = errno;
        candidate.state = errno == ENOENT || errno == ENOTDIR ? Candidate::State::Absent
                          : errno == EACCES                   ? Candidate::State::Unreadable
                                                              : Candidate::State::OpenFailed;
        return candidate;
    }
    candidate.state = Candidate::State::Found;
    unsigned char header[sizeof(Elf64_Ehdr)];
    const ssize_t length = read(file, header, sizeof header);
    if (length < 0)
        candidate.error = errno;
    else
        candidate.kind = librarysearch::elfKindOf(header, static_cast<std::size_t>(length));
    close(file);
    return candidate;
}

librarysearch::Search searchOf(void *library)
{
    librarysearch::Search search;
    search.libraryName = DriverLibraryName;
    search.program = librarysearch::elfKindOf(reinterpret_cast<const unsigned char *>(&__ehdr_start), sizeof(ElfW(Ehdr)));
    link_map *map = nullptr;
    if (library != nullptr && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        search.loadedPath = map->l_name;
    // Nothing after the file the loader took has a part in what is said.
    for (const auto &[folder, list] : programSearch()) {
        search.candidates.push_back(inspect(folder, list));
        if (folder + "/" + DriverLibraryName == search.loadedPath)
            break;
    }
    return search;
}

std::string loaderMessage()
{
    const char *why = dlerror();
    return why ? why : DriverLibraryName;
}

// The names of the 15 the library lacks, with the loader's text for the
// first in message; binds them all into functions.
std::vector<std::string> lookUpAll(void *library, BoundFunctions &functions, std::string &message)
{
    std::vector<std::string> missing;
    const auto lookUp = [&](const char *name, auto &function) {
        dlerror();
        void *address = dlsym(library, name);
        if (address == nullptr) {
            const char *why = dlerror();
            if (missing.empty())
                message = why ? why : std::string(DriverLibraryName) + ": " + name + " is null";
            missing.emplace_back(name);
            return;
        }
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    };
#define KVUSB_LOOK_UP(name, bytes, parameters, arguments) lookUp(#name, functions.name);
    KVUSB_DRIVER_FUNCTIONS(KVUSB_LOOK_UP)
#undef KVUSB_LOOK_UP
    return missing;
}

} // namespace

bool bindDriverLibrary(std::string &failure, std::vector<std::string> &passedOver)
{
    void *library = systemDlopen()(DriverLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const std::string message = loaderMessage();
        librarysearch::Search search = searchOf(nullptr);
        search.loaderMessage = message;
        failure = librarysearch::refusal(search);
        return false;
    }
    BoundFunctions functions;
    std::string message;
    const std::vector<std::string> missing = lookUpAll(library, functions, message);
    librarysearch::Search search = searchOf(library);
    if (!missing.empty()) {
        search.loaderMessage = message;
        search.missingFunctions = missing;
        failure = librarysearch::refusal(search);
        return false;
    }
    passedOver = librarysearch::passedOver(search);
    bound = functions;
    return true;
}

bool bindDriverLibrary(std::string &failure)
{
    std::vector<std::string> passedOver;
    return bindDriverLibrary(failure, passedOver);
}

} // namespace kvusb
