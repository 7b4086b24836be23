/*
 * Builds the header lines of the call log: the program and its start time, the process and its
 * arguments, the platform, the driver library in use and the notes of the search for it.
 * callLogHeader() gets the library from loadedDriverLibrary(), which takes the path and simulator
 * mark from the platform's locateDriverLibrary() and adds what the file system says of that file.
 * An empty loadedAs means the library was not found, and the later steps stop on it. Arguments,
 * paths, notes and the mark go through shownFromOutside() before they enter a line.
 */
#include "CallLogHeader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cstring>

#include "Dllinterface.h"
#include "OutsideText.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace {

// The simulator marks itself so, in its version resource's FileDescription
// on Windows and in an ELF note named "LedPanel" on Linux (simulator/Mark.cpp).
constexpr char NoteName[] = "LedPanel";
constexpr char SimulatorDescription[] = "LedPanel device simulator";
constexpr std::uint32_t SimulatorNoteType = 1;

#if defined(_WIN32)

QString modulePath(HMODULE module)
{
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    // Zero is a failure, and a length equal to the buffer's size means the path was cut. Both give
    // an empty path, which reads as not found, rather than half a path.
    return length == 0 || length >= std::size(path) ? QString() : QString::fromWCharArray(path, static_cast<int>(length));
}

QString fileDescription(const QString &path)
{
    const std::wstring file = path.toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return {};
    // VerQueryValueW hands back pointers into this buffer, so it must outlive translations and
    // text.
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return {};
    struct Translation
    {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &length) ||
        length < sizeof(Translation))
        return {};
    wchar_t key[64];
    // The strings are filed under language and code page as eight hex digits: 0x0409 and 0x04b0
    // give \StringFileInfo\040904b0\FileDescription. Only the first translation listed is tried.
    swprintf(key, std::size(key), L"\\StringFileInfo\\%04x%04x\\FileDescription", translations->language,
             translations->codePage);
    wchar_t *text = nullptr;
    if (!VerQueryValueW(data.data(), key, reinterpret_cast<void **>(&text), &length) || length == 0)
        return {};
    return QString::fromWCharArray(text);
}

DriverLibraryFile locateDriverLibrary()
{
    DriverLibraryFile library;
    // The program's own function addresses are its import thunks, so the
    // module is asked for by name, as the system loaded it.
    if (HMODULE module = GetModuleHandleA(kvusb::DriverLibraryName)) {
        library.loadedAs = modulePath(module);
        const QString description = fileDescription(library.loadedAs);
        if (description == QLatin1String(SimulatorDescription))
            library.simulatorMark = description;
    }
    return library;
}

#else

struct NoteSearch
{
    const char *objectName;
    QString mark;
};

// Walks the note segments of the object as mapped in memory, so the mark is that of the loaded
// library even if its file has since been replaced. Empty when no note matches.
QString simulatorNote(const dl_phdr_info &object)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const char *note = reinterpret_cast<const char *>(object.dlpi_addr + segment.p_vaddr);
        const char *end = note + segment.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto *header = reinterpret_cast<const ElfW(Nhdr) *>(note);
            const char *name = note + sizeof(ElfW(Nhdr));
            // Name and description are each padded to four bytes, while their sizes in the header
            // are not: a name of 9 bytes takes 12, so the description begins 12 bytes after the
            // name.
            const char *description = name + ((header->n_namesz + 3) & ~3u);
            // The name's size counts its terminating zero, as sizeof NoteName does: 9 for this
            // name.
            if (header->n_namesz == sizeof NoteName && std::memcmp(name, NoteName, sizeof NoteName) == 0 &&
                header->n_type == SimulatorNoteType && description + header->n_descsz <= end)
                return QString::fromUtf8(description, static_cast<int>(strnlen(description, header->n_descsz)));
            note = description + ((header->n_descsz + 3) & ~3u);
        }
    }
    return {};
}

DriverLibraryFile locateDriverLibrary()
{
    DriverLibraryFile library;
    Dl_info info{};
    // The bound function pointer holds an address inside the library itself, so dladdr names the
    // object that really answers the calls.
    if (dladdr(reinterpret_cast<void *>(kvusb::bound.KVUSB_LEDDriverInitDevices), &info) == 0 || info.dli_fname == nullptr)
        return library;
    library.loadedAs = QFile::decodeName(info.dli_fname);
    // Kept beside the decoded path because a file name need not be valid text;
    // describeDriverLibrary() shows these bytes when it has them.
    library.loadedAsBytes = info.dli_fname;
    NoteSearch search{info.dli_fname, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *object, size_t, void *data) {
            auto *wanted = static_cast<NoteSearch *>(data);
            // Returning 0 goes on to the next object; the 1 below ends the walk at the library.
            if (object->dlpi_name == nullptr || std::strcmp(object->dlpi_name, wanted->objectName) != 0)
                return 0;
            wanted->mark = simulatorNote(*object);
            return 1;
        },
        &search);
    library.simulatorMark = search.mark;
    return library;
}

#endif

// With an explicit offset, ISODate writes it out, as in 12:00:00+02:00; a plain local time would
// be written without one.
QString localTime(const QDateTime &time) { return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate); }

} // namespace

DriverLibraryFile loadedDriverLibrary()
{
    DriverLibraryFile library = locateDriverLibrary();
    if (library.loadedAs.isEmpty())
        return library;
    const QFileInfo file(library.loadedAs);
    library.realPath = file.canonicalFilePath();
    // The canonical path is empty when the file no longer exists, for example when it was deleted
    // after loading; size and modified then stay unset.
    if (!library.realPath.isEmpty()) {
        const QFileInfo real(library.realPath);
        library.size = real.size();
        library.modified = localTime(real.lastModified());
    }
    return library;
}

QString shownFromOutside(const QByteArray &bytes)
{
    return QString::fromStdString(outsidetext::readable(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

bool loadedThroughALink(const QString &loadedAs, const QString &realPath, PathStyle style)
{
    // The loader gives the path as it found it: relative when LD_LIBRARY_PATH
    // names a relative folder, which is no link for being relative.
    if (style == PathStyle::Posix) {
        // With /opt/app as the current folder, lib/x.so becomes /opt/app/lib/x.so, and equals the
        // real path if no link is involved. This holds only while the current folder is the one
        // the library was loaded from.
        const QString loaded = loadedAs.startsWith(QLatin1Char('/'))
                                   ? loadedAs
                                   : QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + loadedAs);
        return loaded != realPath;
    }
    // Separators and case do not tell Windows paths apart: C:\App\x.dll and c:/app/X.dll count as
    // the same file, not as a link.
    QString loaded = loadedAs;
    QString real = realPath;
    loaded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    real.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return loaded.compare(real, Qt::CaseInsensitive) != 0;
}

QString describeDriverLibrary(const DriverLibraryFile &library)
{
    if (library.loadedAs.isEmpty())
        return QStringLiteral("driver library: not found among the loaded files");
    const QByteArray loadedAs = library.loadedAsBytes.isEmpty() ? library.loadedAs.toUtf8() : library.loadedAsBytes;
    QString text = QStringLiteral("driver library: %1").arg(shownFromOutside(loadedAs));
    if (library.realPath.isEmpty())
        text += QStringLiteral(" -> (no such file)");
    else if (loadedThroughALink(library.loadedAs, library.realPath))
        text += QStringLiteral(" -> %1").arg(shownFromOutside(QFile::encodeName(library.realPath)));
    if (library.size >= 0)
        text += QStringLiteral(", %1 bytes, modified %2").arg(library.size).arg(library.modified);
    text += library.simulatorMark.isEmpty()
                ? QStringLiteral(", not the bundled simulator")
                : QStringLiteral(", the bundled simulator (%1)").arg(shownFromOutside(library.simulatorMark.toUtf8()));
    return text;
}

QStringList callLogHeader(const QByteArrayList &arguments, const QDateTime &started,
                          const std::vector<std::string> &searchNotes)
{
    QStringList shownArguments;
    for (const QByteArray &argument : arguments)
        shownArguments << shownFromOutside(argument);
    // The process number goes in before the arguments, so a "%1" typed as an argument is not taken
    // for a place to fill.
    QStringList lines{
        QStringLiteral("LedPanel %1 call log, started %2").arg(QLatin1String(LEDPANEL_VERSION), localTime(started)),
        QStringLiteral("process %1: %2").arg(QCoreApplication::applicationPid()).arg(shownArguments.join(QLatin1Char(' '))),
        QStringLiteral("%1, %2, %3-bit program")
            .arg(shownFromOutside(QSysInfo::prettyProductName().toUtf8()), QSysInfo::currentCpuArchitecture())
            .arg(QSysInfo::WordSize),
        describeDriverLibrary(loadedDriverLibrary())};
    for (const std::string &note : searchNotes)
        lines << QStringLiteral("driver library search: %1").arg(shownFromOutside(QByteArray::fromStdString(note)));
    return lines;
}
