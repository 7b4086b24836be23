#pragma once

// What the store file tests share: reading and writing a file whole, the
// files of a folder, and the facts of a file's permissions that a test of
// them compares.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The temporaries a store left behind under "folder": the names of
// "<store file>.tmp<process id>" for the store files' names given.
inline QStringList temporariesUnder(const QString &folder, const QStringList &storeNames)
{
    const QRegularExpression temporary("^(" + storeNames.join('|').replace(".", "\\.") + ")\\.tmp\\d+$");
    QStringList found;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (temporary.match(entry.fileName()).hasMatch())
            found << entry.filePath();
        if (entry.isDir() && !entry.isSymLink())
            found << temporariesUnder(entry.filePath(), storeNames);
    }
    return found;
}

#if defined(Q_OS_UNIX)
// The probe's "drop-root" makes a root run a run of user nobody, for whom
// permissions hold as for any user.
inline bool runsAsRoot()
{
    return geteuid() == 0;
}

struct FileFacts
{
    unsigned permissions = 0;
    unsigned owner = 0;
    unsigned group = 0;
};

inline FileFacts factsOf(const QString &path)
{
    struct stat status{};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {unsigned(status.st_mode & 07777), unsigned(status.st_uid), unsigned(status.st_gid)};
}

inline bool setPermissions(const QString &path, unsigned permissions)
{
    return chmod(QFile::encodeName(path).constData(), permissions) == 0;
}
#endif
