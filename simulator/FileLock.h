#pragma once

// An exclusive lock on a file of its own, held by one process at a time:
// flock() on Linux, LockFileEx() on Windows. Both are given up by the
// system when the process ends, however it ends. The holder writes its
// process id into the file, so that a process that finds the lock taken can
// say who has it.

#include <string>

namespace kvsim {

class FileLock
{
public:
    enum class Taken {
        Yes,
        HeldElsewhere,
        // The lock path is not a regular file of its own (a symbolic link, a
        // FIFO, a folder, ...) or cannot be locked: no lock can be relied on.
        Unusable,
        // The lock file cannot be made because its folder is missing or this
        // user may not write it; nothing can be stored in that folder either.
        FolderUnwritable,
    };

    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { release(); }

    // Opens (creating it if need be) and locks "path" without waiting, and
    // never through a link. With HeldElsewhere, "why" names the holding
    // process when the file says it; otherwise it gives the reason.
    Taken take(const std::string &path, std::string &why);
    bool held() const;
    void release();

private:
#if defined(_WIN32)
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

}
