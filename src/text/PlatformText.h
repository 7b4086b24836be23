#pragma once

// The text-to-integer rule on plain UTF-16 text, free of Qt so that it also
// builds where Qt is absent (the Windows console check); FieldText.h offers
// it for QString.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PlatformText {

// The value of a field's text: leading spaces, then either a sign and decimal
// digits within the 32-bit range, or (unsigned) "$", "x", "X", "0x" or "0X"
// and up to eight significant hex digits, 80000000 to FFFFFFFF wrapping to
// the negative numbers. Nothing when the text is anything else.
std::optional<std::int32_t> parseInteger(std::u16string_view text);

// "'<text>' is not a valid integer value", with the text as entered.
std::u16string invalidIntegerMessage(std::u16string_view text);

} // namespace PlatformText
