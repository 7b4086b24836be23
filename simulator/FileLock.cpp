#include "FileLock.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kvsim {

namespace {

std::string holderText(const std::string &content)
{
    const std::size_t end = content.find_first_not_of("0123456789");
    const std::string pid = content.substr(0, end);
    return pid.empty() ? "another process" : "process " + pid;
}

}

#if defined(_WIN32)

namespace {

// Windows locks are mandatory: a locked range cannot be read. The lock is
// on one byte far past the end, so that the process id at the start of the
// file stays readable for the others.
OVERLAPPED lockedByte()
{
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 1;  // 4 GiB into the file; nothing is ever written there
    return where;
}

std::string readHolder(HANDLE file)
{
    char text[32] = {};
    DWORD read = 0;
    OVERLAPPED start{};
    ReadFile(file, text, sizeof text - 1, &read, &start);
    return holderText(std::string(text, read));
}

void writeHolder(HANDLE file)
{
    const std::string text = std::to_string(_getpid()) + "\n";
    OVERLAPPED start{};
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &start);
}

}

FileLock::Taken FileLock::take(const std::string &path, std::string &why)
{
    release();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot open \"" + path + "\": error " + std::to_string(GetLastError());
        return Taken::CannotOpen;
    }
    OVERLAPPED where = lockedByte();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        why = "held by " + readHolder(file);
        CloseHandle(file);
        return Taken::HeldElsewhere;
    }
    writeHolder(file);
    m_handle = file;
    return Taken::Yes;
}

bool FileLock::held() const
{
    return m_handle != nullptr;
}

void FileLock::release()
{
    if (m_handle == nullptr)
        return;
    OVERLAPPED where = lockedByte();
    UnlockFileEx(static_cast<HANDLE>(m_handle), 0, 1, 0, &where);
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

#else

namespace {

std::string readHolder(int fd)
{
    char text[32] = {};
    const ssize_t count = pread(fd, text, sizeof text - 1, 0);
    return holderText(std::string(text, count > 0 ? static_cast<std::size_t>(count) : 0));
}

void writeHolder(int fd)
{
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) < 0) {
        // Only the busy message of another process reads it; the lock holds
        // without it.
    }
}

// Read-write to write the holder's id; a lock file this user may only read
// locks all the same.
int openLockFile(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    return fd >= 0 ? fd : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

}

FileLock::Taken FileLock::take(const std::string &path, std::string &why)
{
    release();
    const int fd = openLockFile(path);
    if (fd < 0) {
        why = "cannot open \"" + path + "\": " + std::strerror(errno);
        return Taken::CannotOpen;
    }
    int locked;
    do
        locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        why = error == EWOULDBLOCK ? "held by " + readHolder(fd)
                                   : "cannot lock \"" + path + "\": " + std::strerror(error);
        close(fd);
        return error == EWOULDBLOCK ? Taken::HeldElsewhere : Taken::CannotOpen;
    }
    writeHolder(fd);
    m_fd = fd;
    return Taken::Yes;
}

bool FileLock::held() const
{
    return m_fd >= 0;
}

void FileLock::release()
{
    if (m_fd < 0)
        return;
    close(m_fd);  // gives up the flock() lock with the last descriptor
    m_fd = -1;
}

#endif

}
