#pragma once

// The devices' non-volatile memory as a file: a text image of every
// device's stored settings with a checksum, replaced atomically on write.

#include <optional>
#include <string>

#include "Model.h"

namespace kvsim {

std::string encodeStored(const AllSettings &stored);

// Empty when the text is not a complete, valid image for exactly this many
// devices and channels; "why" then says what was wrong.
std::optional<AllSettings> decodeStored(const std::string &text, int devices, int channels, std::string &why);

bool readWholeFile(const std::string &path, std::string &content, std::string &why);

// Writes a temporary file beside "path", flushes it to disk, renames it over
// "path" and flushes the directory, so "path" holds the old or the new
// content but never a part of either.
bool writeFileAtomically(const std::string &path, const std::string &content, std::string &why);

}
