#pragma once

// The devices' non-volatile memory as a file: a text image of every
// device's stored settings with a checksum, replaced atomically on write.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Model.h"

namespace kvsim {

std::string encodeStored(const AllSettings &stored);

// Empty when the text is not a complete, valid image for exactly this many
// devices and channels; "why" then says what was wrong.
std::optional<AllSettings> decodeStored(const std::string &text, int devices, int channels, std::string &why);

// The largest file a store file can be. The largest valid one, 8 devices of
// 16 channels with both profiles of 127 steps at their widest values, has
// about 470 KB; anything larger is not read at all.
constexpr long long MaxStoreFileSize = 1 << 20;

// Reads a store file without blocking, whatever "path" names: anything but
// a regular file (a FIFO, a device, a directory, ...) and a file over
// MaxStoreFileSize are refused with "why" saying what it is.
bool readStoreFile(const std::string &path, std::string &content, std::string &why);

// The file a store file's path ends at: symbolic links followed, also one
// whose target does not exist yet. The new content replaces that file, so
// that a link stays a link and its target is updated.
std::string storeTarget(const std::string &path);

// How many names (hard links) the regular file at "path" has; 0 when there
// is none.
int hardLinkCount(const std::string &path);

// Writes a temporary file "<target>.tmp<process id>" beside the target,
// created exclusively (never through an existing file or link), flushes it
// to disk, renames it over the target and flushes the folder, so that the
// target holds the old or the new content but never a part of either. Only
// a store file is replaced (an empty file, or one whose first line is the
// store's header) and only when this user may write it; anything else is
// refused, not replaced. The new file keeps the old one's permission bits
// (and its owner and group where the system lets this user give them).
// The temporary is removed when any step fails.
bool writeFileAtomically(const std::string &path, const std::string &content, std::string &why);

// Removes the temporaries "<target>.tmp<digits>" that writeFileAtomically
// of a process that died left beside the target. Only for the process that
// holds the store file's lock, when no other can be writing one. Returns
// the names removed.
std::vector<std::string> removeStaleTemporaries(const std::string &path);

// Writes all of "content" through writeSome, which writes a part and returns
// how many bytes it wrote, or -1 with errno set. Short writes and EINTR are
// continued; a write of 0 bytes, which would never end, is an error.
using WriteSome = std::function<long(const char *data, std::size_t size)>;
bool writeAll(const std::string &content, const WriteSome &writeSome, std::string &why);

}
