#pragma once

// The lines at the top of the call log: when and which LedPanel runs, on
// what, and which driver library file answers its calls, so that a log tells
// the simulator from a maker's library by the file itself.

#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct DriverLibraryFile
{
    QString loadedAs;     // the path the system loaded it by (a link, say)
    QByteArray loadedAsBytes; // that path's bytes as the system gave them, for the log
    QString realPath;     // that path with every link followed
    qint64 size = -1;
    QString modified;     // ISO 8601, local time with its offset
    QString simulatorMark; // what the simulator says of itself; empty for any other library
};

// The driver library the program's calls go to, as loaded.
DriverLibraryFile loadedDriverLibrary();

// How two paths are compared: a Windows path's separators are either slash
// and its case does not count.
enum class PathStyle { Posix, Windows };
#if defined(_WIN32)
constexpr PathStyle NativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle NativePathStyle = PathStyle::Posix;
#endif

// Whether the library was loaded by a path other than its real one, a link
// (the header then shows " -> " and the real path).
bool loadedThroughALink(const QString &loadedAs, const QString &realPath, PathStyle style = NativePathStyle);

// The header's line for the library, without its "# ".
QString describeDriverLibrary(const DriverLibraryFile &library);

// Text from outside (an argument, a path, the system's name) as the header
// shows it: control bytes and invalid UTF-8 escaped (OutsideText.h).
QString shownFromOutside(const QByteArray &bytes);

// The header's lines, without their "# ", for a program started at that
// time with these arguments, as bytes, and the loader's notes of the files
// it passed over on its way to the library (LibrarySearch.h), already in
// their shown form.
QStringList callLogHeader(const QByteArrayList &arguments, const QDateTime &started,
                          const std::vector<std::string> &searchNotes = {});
