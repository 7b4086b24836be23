#include "Storage.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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

namespace {

constexpr const char *Header = "kvsim-nvm 1";

std::uint32_t checksum(const std::string &text)
{
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

void writePulse(std::ostream &out, const char *name, const PulseSettings &pulse)
{
    out << ' ' << name << ' ' << pulse.currentMax << ' ' << pulse.option << ' ' << pulse.steps.size();
    for (const TProfileStep &step : pulse.steps)
        out << ' ' << step.Current << ' ' << step.Duration;
}

bool expect(std::istream &in, const char *word)
{
    std::string read;
    return static_cast<bool>(in >> read) && read == word;
}

bool readPulse(std::istream &in, const char *name, PulseSettings &pulse)
{
    std::size_t count = 0;
    if (!expect(in, name) || !(in >> pulse.currentMax >> pulse.option >> count) || count >= ProfileStepCount)
        return false;
    pulse.steps.resize(count);
    for (TProfileStep &step : pulse.steps) {
        if (!(in >> step.Current >> step.Duration))
            return false;
    }
    return true;
}

bool readChannel(const std::string &line, std::size_t device, std::size_t channel, ChannelSettings &settings)
{
    std::istringstream in(line);
    std::size_t readDevice = 0;
    std::size_t readChannel = 0;
    std::string rest;
    return expect(in, "channel") && (in >> readDevice >> readChannel) && readDevice == device &&
           readChannel == channel + 1 && expect(in, "mode") && (in >> settings.mode) && expect(in, "normal") &&
           (in >> settings.normalMax >> settings.normalSet) && readPulse(in, "strobe", settings.strobe) &&
           readPulse(in, "trigger", settings.trigger) && !(in >> rest);
}

// Splits off the last line, "sum <hex>", and checks it against the rest.
bool splitChecked(const std::string &text, std::string &body, std::string &why)
{
    const std::size_t sumStart = text.rfind("sum ");
    if (sumStart == std::string::npos || (sumStart > 0 && text[sumStart - 1] != '\n')) {
        why = "no checksum line";
        return false;
    }
    body = text.substr(0, sumStart);
    if (text.substr(sumStart) != "sum " + hex(checksum(body)) + "\n") {
        why = "checksum does not match";
        return false;
    }
    return true;
}

std::string systemError(const std::string &what, const std::string &path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

#if defined(_WIN32)
int processId() { return _getpid(); }
int openExclusive(const std::string &path) { return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE); }
int writeSome(int fd, const char *data, std::size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
bool flushToDisk(int fd) { return _commit(fd) == 0; }
int closeFile(int fd) { return _close(fd); }
int removeFile(const std::string &path) { return _unlink(path.c_str()); }
bool replaceFile(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
bool flushDirectory(const std::string &) { return true; }  // MOVEFILE_WRITE_THROUGH covers it
#else
int processId() { return static_cast<int>(getpid()); }
int openExclusive(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }
int writeSome(int fd, const char *data, std::size_t size) { return static_cast<int>(write(fd, data, size)); }
bool flushToDisk(int fd) { return fsync(fd) == 0; }
int closeFile(int fd) { return close(fd); }
int removeFile(const std::string &path) { return unlink(path.c_str()); }
bool replaceFile(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
bool flushDirectory(const std::string &directory)
{
    const int fd = open(directory.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}
#endif

bool writeAll(int fd, const std::string &content)
{
    std::size_t written = 0;
    while (written < content.size()) {
        const int count = writeSome(fd, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}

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
    const std::string text = body.str();
    return text + "sum " + hex(checksum(text)) + "\n";
}

std::optional<AllSettings> decodeStored(const std::string &text, int devices, int channels, std::string &why)
{
    std::string body;
    if (!splitChecked(text, body, why))
        return std::nullopt;
    std::istringstream in(body);
    std::string line;
    const std::string layout = "devices " + std::to_string(devices) + "\nchannels " + std::to_string(channels);
    std::string header, deviceLine, channelLine;
    if (!std::getline(in, header) || header != Header || !std::getline(in, deviceLine) ||
        !std::getline(in, channelLine) || deviceLine + "\n" + channelLine != layout) {
        why = "header or layout differs from " + std::to_string(devices) + " devices of " +
              std::to_string(channels) + " channels";
        return std::nullopt;
    }
    AllSettings stored = Model::factorySettings(devices, channels);
    for (std::size_t device = 0; device < stored.size(); ++device) {
        for (std::size_t channel = 0; channel < stored[device].size(); ++channel) {
            ChannelSettings &settings = stored[device][channel];
            if (!std::getline(in, line) || !readChannel(line, device, channel, settings)) {
                why = "unreadable settings of device " + std::to_string(device) + " channel " +
                      std::to_string(channel + 1);
                return std::nullopt;
            }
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

bool readWholeFile(const std::string &path, std::string &content, std::string &why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = systemError("cannot open", path);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return true;
}

bool writeFileAtomically(const std::string &path, const std::string &content, std::string &why)
{
    // A name of our own beside the target: same file system, so the rename
    // is atomic. A leftover from an earlier process with our id is stale.
    const std::string temporary = path + ".tmp" + std::to_string(processId());
    removeFile(temporary);
    const int fd = openExclusive(temporary);
    if (fd < 0) {
        why = systemError("cannot create", temporary);
        return false;
    }
    bool done = writeAll(fd, content) && flushToDisk(fd);
    if (!done)
        why = systemError("cannot write", temporary);
    if (closeFile(fd) != 0 && done) {
        done = false;
        why = systemError("cannot close", temporary);
    }
    if (done && !replaceFile(temporary, path)) {
        done = false;
        why = systemError("cannot rename over", path);
    }
    if (!done) {
        removeFile(temporary);
        return false;
    }
    // Best effort: some file systems cannot flush a directory, and the new
    // content is in place either way.
    flushDirectory(directoryOf(path));
    return true;
}

}
