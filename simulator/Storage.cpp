/*
 * Turns the settings of every device and channel into checksummed text and back, and keeps such
 * text in a file whose old content stays whole until the new one is ready. Saving follows links to
 * the real target, checks that it may be replaced, fills a temporary beside it, flushes, then
 * renames. Loading has two steps: readStoreFile returns raw bytes, and decodeStored accepts them
 * entirely or not at all. No state is kept between calls; a refusal is explained in "why". The
 * system differences sit in equally named helpers chosen at compile time, so the save and load
 * sequences are written once.
 */
#include "Storage.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvsim {

namespace fs = std::filesystem;

namespace {

// Serves as format mark twice: decodeStored demands it as first line, and mayReplace refuses to
// overwrite a non-empty file that does not start with it. Changing it makes existing store files
// both unreadable and irreplaceable.
constexpr const char *Header = "kvsim-nvm 1";

// Detects damage, not deliberate edits. The 32-bit product wraps by design, and empty text gives
// the starting value, 811c9dc5 in hex.
std::uint32_t checksum(const std::string &text)
{
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : text) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and the
        // sum would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Always eight digits, zero-padded, because splitChecked compares the sum as text: 255 becomes
// "000000ff". The buffer holds those eight and the terminating null.
std::string hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// Writes the step count ahead of the steps, so that readPulse knows how many pairs follow. The
// leading space lets it be appended to a line already begun.
void writePulse(std::ostream &out, const char *name, const PulseSettings &pulse)
{
    out << ' ' << name << ' ' << pulse.currentMax << ' ' << pulse.option << ' ' << pulse.steps.size();
    for (const TProfileStep &step : pulse.steps)
        out << ' ' << step.Current << ' ' << step.Duration;
}

// Consumes one word even when it does not match, so a failed check cannot be retried with another
// word; the callers give up on the line.
bool expect(std::istream &in, const char *word)
{
    std::string read;
    return static_cast<bool>(in >> read) && read == word;
}

// Mirrors writePulse field by field; a change to one needs the same change in the other. On
// failure "pulse" may be partly filled.
bool readPulse(std::istream &in, const char *name, PulseSettings &pulse)
{
    std::size_t count = 0;
    // The count is bounded before the resize below, so a nonsensical number in the file cannot ask
    // for a huge allocation.
    if (!expect(in, name) || !(in >> pulse.currentMax >> pulse.option >> count) || count >= ProfileStepCount)
        return false;
    pulse.steps.resize(count);
    for (TProfileStep &step : pulse.steps) {
        if (!(in >> step.Current >> step.Duration))
            return false;
    }
    return true;
}

// Parses one line of encodeStored. Devices are numbered from 0 and channels from 1 in the file, so
// device 0, channel index 2 must read "channel 0 3". On failure "settings" may be half
// overwritten, which is harmless only because decodeStored then drops the whole result.
bool readChannel(const std::string &line, std::size_t device, std::size_t channel, ChannelSettings &settings)
{
    std::istringstream in(line);
    std::size_t readDevice = 0;
    std::size_t readChannel = 0;
    std::string rest;
    // The order of the conditions is the order of the words on the line, since each one reads on
    // from the last. The final condition demands that nothing is left over.
    return expect(in, "channel") && (in >> readDevice >> readChannel) && readDevice == device &&
           readChannel == channel + 1 && expect(in, "mode") && (in >> settings.mode) && expect(in, "normal") &&
           (in >> settings.normalMax >> settings.normalSet) && readPulse(in, "strobe", settings.strobe) &&
           readPulse(in, "trigger", settings.trigger) && !(in >> rest);
}

// Splits off the last line, "sum <hex>", and checks it against the rest.
bool splitChecked(const std::string &text, std::string &body, std::string &why)
{
    // Searched from the end, and accepted only at the start of a line, so the sum is taken over
    // all text before it, including the newline that precedes it.
    const std::size_t sumStart = text.rfind("sum ");
    if (sumStart == std::string::npos || (sumStart > 0 && text[sumStart - 1] != '\n')) {
        why = "no checksum line";
        return false;
    }
    body = text.substr(0, sumStart);
    // The comparison runs to the end of the text: a missing final newline, upper-case digits or
    // anything appended after the sum is refused as well.
    if (text.substr(sumStart) != "sum " + hex(checksum(body)) + "\n") {
        why = "checksum does not match";
        return false;
    }
    return true;
}

// Reads errno, so it has to be called directly after the failing call, before a close or removal
// can overwrite the reason.
std::string systemError(const std::string &what, const std::string &path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// Accepts both kinds of slash. "/data/kv.txt" gives "/data", "kv.txt" gives "." and "/kv.txt"
// gives "/", as cutting at position 0 would leave an empty name.
std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// What a path that is not a regular file names, for the note that refuses it.
std::string kindOf(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "a directory";
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "something else";
    }
}

std::string notRegular(const std::string &path, fs::file_type type)
{
    return quoted(path) + " is " + kindOf(type) + ", not a regular file";
}

#if defined(_WIN32)
int processId() { return _getpid(); }
// Binary mode here and in openExclusive keeps newlines untranslated, so the bytes on disk are the
// ones the checksum was made from.
int openForReading(const std::string &path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
// Asks about the open descriptor, not the path, so the answer holds for the file that will be
// read. "size" is set only when the result is true.
bool isRegularOpenFile(int fd, long long &size)
{
    struct _stat64 status{};
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    size = status.st_size;
    return true;
}
int readSome(int fd, char *data, std::size_t size) { return _read(fd, data, static_cast<unsigned>(size)); }
int openExclusive(const std::string &path) { return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE); }
long writeSome(int fd, const char *data, std::size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
bool flushToDisk(int fd) { return _commit(fd) == 0; }
int closeFile(int fd) { return _close(fd); }
int removeFile(const std::string &path) { return _unlink(path.c_str()); }
bool replaceFile(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
bool flushDirectory(const std::string &) { return true; }  // MOVEFILE_WRITE_THROUGH covers it
bool mayWrite(const std::string &path) { return _access(path.c_str(), 2) == 0; }
// Windows' one permission bit is read-only, and a read-only file is not
// writable, so refused before this: the new file's default is the old one's.
struct Ownership
{
};
// Empty counterparts of the POSIX helpers, so that the sequence in writeFileAtomically needs no
// platform branches.
Ownership ownershipOf(int) { return {}; }
void keepOwnership(int, const Ownership &) {}
// Returns 0 when the count cannot be learned, which no existing file has as its real count.
int linksOf(const std::string &path)
{
    // Access 0 asks only for the file's attributes, and sharing everything keeps this brief open
    // from blocking another process's use of the file.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known ? static_cast<int>(information.nNumberOfLinks) : 0;
}
#else
int processId() { return static_cast<int>(getpid()); }
// Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
int openForReading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
bool isRegularOpenFile(int fd, long long &size)
{
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    size = static_cast<long long>(status.st_size);
    return true;
}
int readSome(int fd, char *data, std::size_t size) { return static_cast<int>(read(fd, data, size)); }
// O_EXCL makes an existing name an error, a symbolic link included, so a temporary never
// overwrites or follows something already there.
int openExclusive(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }
long writeSome(int fd, const char *data, std::size_t size) { return static_cast<long>(write(fd, data, size)); }
bool flushToDisk(int fd) { return fsync(fd) == 0; }
int closeFile(int fd) { return close(fd); }
int removeFile(const std::string &path) { return unlink(path.c_str()); }
bool replaceFile(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
// The rename is an entry in the directory, so flushing the file alone does not make it durable;
// the directory itself has to be flushed.
bool flushDirectory(const std::string &directory)
{
    const int fd = open(directory.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}
// As the system would answer a write of this process: root may write a
// file without write permission, another user may not.
bool mayWrite(const std::string &path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }
struct Ownership
{
    bool known = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t permissions = 0;
};
// The mask keeps the nine read, write and execute bits and drops the file type and the set-id
// bits. If the query fails, "known" stays false and keepOwnership does nothing.
Ownership ownershipOf(int fd)
{
    struct stat status{};
    if (fstat(fd, &status) != 0)
        return {};
    return {true, status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 0777)};
}
// The owner and group only where the system lets this user give them (root,
// or a group this user is in); the permission bits always, after them,
// since a change of owner clears some.
void keepOwnership(int fd, const Ownership &old)
{
    if (!old.known)
        return;
    // An id of -1 leaves that one unchanged, so group and owner are set separately. If the group
    // is refused, the owner is not tried.
    if (fchown(fd, static_cast<uid_t>(-1), old.group) != 0 || fchown(fd, old.owner, static_cast<gid_t>(-1)) != 0) {
        // Left to the storing user, as any new file of theirs.
    }
    if (fchmod(fd, old.permissions) != 0) {
        // Then the new file has the mode it was created with, 0644 less the umask.
    }
}
int linksOf(const std::string &path)
{
    struct stat status{};
    // A folder's count is its subfolders': only a regular file's names count.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return static_cast<int>(status.st_nlink);
}
#endif

// Reads up to "limit" bytes and one more, which shows there are more.
bool readUpTo(int fd, long long limit, std::string &content)
{
    content.clear();
    char chunk[65536];
    // The size is tested between chunks, so the content can pass the limit by up to one chunk. The
    // caller must therefore compare the size with the limit even after a true result.
    while (static_cast<long long>(content.size()) <= limit) {
        const int count = readSome(fd, chunk, sizeof chunk);
        // A signal arriving before any data is no failure; the read is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        content.append(chunk, static_cast<std::size_t>(count));
    }
    return true;
}

std::string tooLarge(const std::string &path, long long size)
{
    return quoted(path) + " has " + std::to_string(size) + " bytes, over the " + std::to_string(MaxStoreFileSize) +
           " a store file can have";
}

// A file that grew past the limit while it was read.
std::string grownTooLarge(const std::string &path)
{
    return quoted(path) + " has more than the " + std::to_string(MaxStoreFileSize) + " bytes a store file can have";
}

// A store file's first line is its header; an empty file is one too, as a
// crash of the system may leave a new file.
bool startsAsStoreFile(const std::string &head)
{
    // The header without a newline is accepted because the file may end right there.
    return head.empty() || head == Header || head == std::string(Header) + "\n";
}

// The first bytes of a regular file, enough to tell a store file's header.
bool readHead(const std::string &path, std::string &head, Ownership &ownership, std::string &why)
{
    // "why" must be empty on entry, since the result is judged by whether a reason was written
    // into it. Twelve bytes are asked for: the eleven of the header and one more, so that a first
    // line "kvsim-nvm 10" is not taken for "kvsim-nvm 1".
    const int fd = openForReading(path);
    if (fd < 0) {
        why = systemError("cannot open", path);
        return false;
    }
    long long size = 0;
    char text[32] = {};
    int count = 0;
    if (!isRegularOpenFile(fd, size))
        why = quoted(path) + " is not a regular file";
    else if ((count = readSome(fd, text, std::strlen(Header) + 1)) < 0)
        why = systemError("cannot read", path);
    else
        head.assign(text, static_cast<std::size_t>(count));
    // Taken from the same descriptor as the head, before it is closed, so both describe one file.
    ownership = ownershipOf(fd);
    closeFile(fd);
    return why.empty();
}

// Whether StorePara may replace what is at its target: nothing yet, or a
// store file this user may write. "old" gets the existing file's owner and
// permission bits.
bool mayReplace(const std::string &target, Ownership &old, std::string &why)
{
    std::error_code error;
    // Does not follow links: the target comes resolved from storeTarget. One that is still a link,
    // as in a loop, is not a regular file and is refused below.
    const fs::file_status status = fs::symlink_status(target, error);
    if (error || !fs::exists(status))
        return true;  // a new file; creating it says what fails
    std::string head;
    std::string problem;
    if (!fs::is_regular_file(status))
        problem = notRegular(target, status.type());
    else if (readHead(target, head, old, problem) && !startsAsStoreFile(head))
        problem = quoted(target) + " is not a store file (its first line is not \"" + Header + "\")";
    else if (problem.empty() && !mayWrite(target))
        problem = systemError("may not write", target);
    if (problem.empty())
        return true;
    why = problem + "; not replaced";
    return false;
}

}

// Expects every device to have the same number of channels, as the "channels" line is taken from
// the first. One step of 100 for 50 in the strobe profile gives a line like "channel 0 1 mode 0
// normal 500 200 strobe 1000 0 1 100 50 trigger 1000 0 0".
std::string encodeStored(const AllSettings &stored)
{
    std::ostringstream body;
    body << Header << '\n'
         << "devices " << stored.size() << '\n'
         << "channels " << (stored.empty() ? 0 : stored.front().size()) << '\n';
    for (std::size_t device = 0; device < stored.size(); ++device) {
        for (std::size_t channel = 0; channel < stored[device].size(); ++channel) {
            const ChannelSettings &settings = stored[device][channel];
            body << "channel " << device << ' ' << channel + 1 << " mode " << settings.mode << " normal "
                 << settings.normalMax << ' ' << settings.normalSet;
            writePulse(body, "strobe", settings.strobe);
            writePulse(body, "trigger", settings.trigger);
            body << '\n';
        }
    }
    // The sum covers the header and layout lines too, and its own line is added only after it was
    // computed.
    const std::string text = body.str();
    return text + "sum " + hex(checksum(text)) + "\n";
}

// All or nothing: the first mismatch returns no settings and a reason in "why". The checks go from
// the whole text to its parts: checksum, header and layout, then each channel's syntax and values.
std::optional<AllSettings> decodeStored(const std::string &text, int devices, int channels, std::string &why)
{
    std::string body;
    if (!splitChecked(text, body, why))
        return std::nullopt;
    std::istringstream in(body);
    std::string line;
    // The file must have exactly the configured layout; for 2 devices of 4 channels that is
    // "devices 2", then "channels 4". A file for another layout is refused, not cut down or
    // extended.
    const std::string layout = "devices " + std::to_string(devices) + "\nchannels " + std::to_string(channels);
    std::string header, deviceLine, channelLine;
    if (!std::getline(in, header) || header != Header || !std::getline(in, deviceLine) ||
        !std::getline(in, channelLine) || deviceLine + "\n" + channelLine != layout) {
        why = "header or layout differs from " + std::to_string(devices) + " devices of " +
              std::to_string(channels) + " channels";
        return std::nullopt;
    }
    // Gives the result its shape for the loops below. Its factory values do not reach the caller
    // in place of stored ones, as a channel that cannot be read ends the function.
    AllSettings stored = Model::factorySettings(devices, channels);
    for (std::size_t device = 0; device < stored.size(); ++device) {
        for (std::size_t channel = 0; channel < stored[device].size(); ++channel) {
            ChannelSettings &settings = stored[device][channel];
            if (!std::getline(in, line) || !readChannel(line, device, channel, settings)) {
                why = "unreadable settings of device " + std::to_string(device) + " channel " +
                      std::to_string(channel + 1);
                return std::nullopt;
            }
            // A matching checksum shows only that the text is undamaged, not that its values are
            // in range, so each channel is checked on its own.
            const Outcome valid = checkChannel(settings);
            if (valid.result != Ok) {
                why = "device " + std::to_string(device) + " channel " + std::to_string(channel + 1) + ": " +
                      valid.detail;
                return std::nullopt;
            }
        }
    }
    if (std::getline(in, line)) {
        why = "unexpected line after the last channel";
        return std::nullopt;
    }
    return stored;
}

// "content" is meaningful only when the result is true; it may hold part of a file otherwise. A
// missing file is a failure here too, reported by the open.
bool readStoreFile(const std::string &path, std::string &content, std::string &why)
{
    std::error_code error;
    // Looked at before opening, since opening a device or FIFO can itself have effects. Unlike the
    // check before a replacement, this one follows links.
    const fs::file_status status = fs::status(path, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        why = notRegular(path, status.type());
        return false;
    }
    const int fd = openForReading(path);
    if (fd < 0) {
        why = systemError("cannot open", path);
        return false;
    }
    // Checked again on what was opened: the path may name another file now.
    long long size = 0;
    bool read = false;
    if (!isRegularOpenFile(fd, size))
        why = quoted(path) + " is not a regular file";
    else if (size > MaxStoreFileSize)
        why = tooLarge(path, size);
    else if (!readUpTo(fd, MaxStoreFileSize, content))
        why = systemError("cannot read", path);
    else if (static_cast<long long>(content.size()) > MaxStoreFileSize)
        why = grownTooLarge(path);
    else
        read = true;
    closeFile(fd);
    return read;
}

// Needed because a rename over a link would replace the link, not the file it names. A link whose
// file does not exist yet gives that file's path, so the file is created there.
std::string storeTarget(const std::string &path)
{
    fs::path target = path;
    // The system's own limit on links in a row, so that a loop ends.
    for (int links = 0; links < 40; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error)) || error)
            break;
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        // A relative link counts from the folder that holds it: "/data/a" pointing to "b.txt"
        // gives "/data/b.txt".
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target.string();
}

// Continues after short writes: if 60 of 100 bytes are taken, the next call gets the remaining 40.
// Empty content succeeds without a call.
bool writeAll(const std::string &content, const WriteSome &writeSome, std::string &why)
{
    std::size_t written = 0;
    while (written < content.size()) {
        // Cleared so that an old EINTR cannot be mistaken for the reason of a failure that sets no
        // errno, which would repeat the call for ever.
        errno = 0;
        const long count = writeSome(content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            why = std::strerror(errno);
            return false;
        }
        // Treated as a failure, because repeating a write that makes no progress might never end.
        if (count == 0) {
            why = "no byte written";
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Until the rename the target is untouched, so a failure at any earlier step leaves the previous
// content in place.
bool writeFileAtomically(const std::string &path, const std::string &content, std::string &why)
{
    const std::string target = storeTarget(path);
    Ownership old;
    if (!mayReplace(target, old, why))
        return false;
    // A name of our own beside the target: same file system, so the rename
    // is atomic.
    const std::string temporary = target + ".tmp" + std::to_string(processId());
    // A leftover with this same process id makes the creation fail; removeStaleTemporaries clears
    // such files.
    const int fd = openExclusive(temporary);
    if (fd < 0) {
        why = systemError("cannot create", temporary);
        return false;
    }
    keepOwnership(fd, old);  // before any content is in it
    std::string problem;
    bool done = writeAll(
        content, [fd](const char *data, std::size_t size) { return writeSome(fd, data, size); }, problem);
    if (!done)
        why = "cannot write " + quoted(temporary) + ": " + problem;
    // Must come before the rename: otherwise a system crash could leave the target's name on
    // content that never reached the disk.
    if (done && !flushToDisk(fd)) {
        done = false;
        why = systemError("cannot flush", temporary);
    }
    // Closed on every path, and before the rename, as Windows does not normally rename a file that
    // is open. A close error is reported only when nothing failed earlier, so the first reason is
    // kept.
    if (closeFile(fd) != 0 && done) {
        done = false;
        why = systemError("cannot close", temporary);
    }
    if (done && !replaceFile(temporary, target)) {
        done = false;
        why = systemError("cannot rename over", target);
    }
    if (!done) {
        // "why" is already complete here, so a failed removal cannot change the reason reported.
        removeFile(temporary);
        return false;
    }
    // Best effort: some file systems cannot flush a directory, and the new
    // content is in place either way.
    flushDirectory(directoryOf(target));
    return true;
}

int hardLinkCount(const std::string &path)
{
    return linksOf(path);
}

// Goes by name alone and does not ask whether the process with that number still runs, so it must
// not run while another process is storing to the same target. Returns the files actually removed;
// a folder that cannot be listed gives an empty list.
std::vector<std::string> removeStaleTemporaries(const std::string &path)
{
    const fs::path target = storeTarget(path);
    const std::string prefix = target.filename().string() + ".tmp";
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::vector<std::string> removed;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // At least one character must follow the prefix, and digits only: for "kv.txt",
        // "kv.txt.tmp123" matches, while "kv.txt.tmp" and "kv.txt.tmp1a" are left alone.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        // Separate from the loop's error, so that one file that cannot be removed does not end the
        // search.
        std::error_code removal;
        if (fs::remove(entry->path(), removal))
            removed.push_back(entry->path().string());
    }
    return removed;
}

}
