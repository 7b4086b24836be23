#pragma once

// A second, deliberately plain reading of the field rules, kept apart from the
// program's own so that the fuzzer can compare the two. Numbers are compared
// as digit strings of any length, so no overflow can hide a mistake.

#include <cstdint>
#include <optional>
#include <string>

std::optional<std::int32_t> referenceTextToInt(const std::u16string &text);
std::u16string referenceWithFullStop(const std::u16string &message);
