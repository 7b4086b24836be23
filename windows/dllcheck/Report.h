#pragma once

// The check's findings in plain words for someone choosing a LedPanel zip.

#include <cstdio>
#include <string>

#include "DllVerdict.h"

namespace dllcheck {

void printReport(std::FILE *out, const std::string &path, const Verdict &verdict);
void printCannotRead(std::FILE *out, const std::string &path, const std::string &why);

// "ret", "ret 4", "ret 0Ch": a return as Windows disassemblers show it.
std::string returnText(std::uint16_t popBytes);

} // namespace dllcheck
