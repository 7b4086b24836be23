#pragma once

// The check's findings in plain words for someone choosing a LedPanel zip.

#include <cstdio>
#include <string>

#include "DllVerdict.h"

namespace dllcheck {

void printReport(std::FILE *out, const std::string &path, const Verdict &verdict);
void printCannotRead(std::FILE *out, const std::string &path, const std::string &why);

} // namespace dllcheck
