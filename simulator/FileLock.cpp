#include "FileLock.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// The folder is missing or this user may not write it: no store can be
// made there either. (Windows says the same for a lock file it may not
// write, which cannot be told apart.)
bool folderRefused(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_PATH_NOT_FOUND;
}

}

FileLock::Taken FileLock::take(const std::string &path, std::string &why)
{
    release();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        why = quoted(path) + ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? " is a link" : " is a directory") +
              ", not a regular file";
        return Taken::Unusable;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT: a link made after the check is opened
    // itself, not followed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        why = "cannot open " + quoted(path) + ": error " + std::to_string(error);
        return folderRefused(error) ? Taken::FolderUnwritable : Taken::Unusable;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        why = quoted(path) + " is not a regular file";
        CloseHandle(file);
        return Taken::Unusable;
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

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// What a lock path that is not a regular file names, for the refusal.
std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

std::string cannotOpen(const std::string &path, int error)
{
    if (error == ELOOP)  // what O_NOFOLLOW answers for a link
        return quoted(path) + " is a symbolic link, not a regular file";
    if (error == EISDIR)
        return quoted(path) + " is a directory, not a regular file";
    return "cannot open " + quoted(path) + ": " + std::strerror(error);
}

// Never through a link, and without waiting: a FIFO would wait for a
// writer for ever.
constexpr int LockOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// Read-write to write the holder's id; a lock file this user may only read
// locks all the same. "error" is the read-write open's: when the read-only
// one fails too, that is the reason (in a read-only folder the read-only
// open only finds no file).
int openLockFile(const std::string &path, int &error)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | LockOpenFlags, 0644);
    if (fd >= 0)
        return fd;
    error = errno;
    if (error == EACCES || error == EROFS)
        fd = open(path.c_str(), O_RDONLY | LockOpenFlags);
    return fd;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The lock file could not be opened because its folder is missing or this
// user may not write it, rather than for what is at the lock path itself.
bool folderRefused(const std::string &path, int error)
{
    if (error != EACCES && error != EROFS && error != ENOENT)
        return false;
    const std::string folder = folderOf(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return false;
    return errno == EACCES || errno == EROFS || errno == ENOENT;
}

bool isRegularFile(int fd, const std::string &path, std::string &why)
{
    struct stat status{};
    if (fstat(fd, &status) != 0) {
        why = "cannot inspect " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = quoted(path) + " is " + kindOf(status.st_mode) + ", not a regular file";
        return false;
    }
    return true;
}

}

FileLock::Taken FileLock::take(const std::string &path, std::string &why)
{
    release();
    int openError = 0;
    const int fd = openLockFile(path, openError);
    if (fd < 0) {
        why = cannotOpen(path, openError);
        return folderRefused(path, openError) ? Taken::FolderUnwritable : Taken::Unusable;
    }
    if (!isRegularFile(fd, path, why)) {
        close(fd);
        return Taken::Unusable;
    }
    int locked;
    do
        locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        why = error == EWOULDBLOCK ? "held by " + readHolder(fd)
                                   : "cannot lock " + quoted(path) + ": " + std::strerror(error);
        close(fd);
        return error == EWOULDBLOCK ? Taken::HeldElsewhere : Taken::Unusable;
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
