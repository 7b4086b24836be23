#pragma once

// The lines at the top of the call log: when and which LedPanel runs, on
// what, and which driver library file answers its calls, so that a log tells
// the simulator from a maker's library by the file itself.

#include <QDateTime>
#include <QString>
#include <QStringList>

struct DriverLibraryFile
{
    QString loadedAs;     // the path the system loaded it by (a link, say)
    QString realPath;     // that path with every link followed
    qint64 size = -1;
    QString modified;     // ISO 8601, local time with its offset
    QString simulatorMark; // what the simulator says of itself; empty for any other library
};

// The driver library the program's calls go to, as loaded.
DriverLibraryFile loadedDriverLibrary();

// The header's lines, without their "# ", for a program started at that
// time with these arguments.
QStringList callLogHeader(const QStringList &arguments, const QDateTime &started);
