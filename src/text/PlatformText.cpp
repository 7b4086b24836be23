/*
 * Parses a field's text in one pass: parseInteger strips leading spaces, picks decimal or hex by
 * the prefix, and hands the rest to one of two digit loops. Both loops refuse empty input and stop
 * at the first character that is not a digit, so trailing spaces make the text invalid.
 */
#include "PlatformText.h"

namespace {

bool isDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::optional<int> hexDigitValue(char16_t c)
{
    if (isDecimalDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return std::nullopt;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::int32_t> parseDecimal(std::u16string_view digits, bool negative)
{
    if (digits.empty())
        return std::nullopt;
    // The negative side reaches one further, so "-2147483648" parses while "2147483648" does not.
    const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
    std::int64_t magnitude = 0;
    for (char16_t c : digits) {
        if (!isDecimalDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // Checking after each digit keeps the 64-bit magnitude from overflowing, however long the
        // text.
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> parseHex(std::u16string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significantDigits = 0;
    for (char16_t c : digits) {
        const std::optional<int> digit = hexDigitValue(c);
        if (!digit)
            return std::nullopt;
        // Leading zeros don't count towards the eight digits: "$000000001F" gives 31.
        if (value == 0 && *digit == 0)
            continue;
        if (++significantDigits > 8)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(*digit);
    }
    // The bit pattern is kept, so "$FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(value);
}

} // namespace

namespace PlatformText {

std::optional<std::int32_t> parseInteger(std::u16string_view text)
{
    const std::size_t start = text.find_first_not_of(u' ');
    text.remove_prefix(start == std::u16string_view::npos ? text.size() : start);
    // A sign commits the text to decimal, so "-$10" is refused, as is a lone "-".
    if (startsWith(text, u"+") || startsWith(text, u"-"))
        return parseDecimal(text.substr(1), text.front() == u'-');
    for (std::u16string_view prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
        if (startsWith(text, prefix))
            return parseHex(text.substr(prefix.size()));
    }
    return parseDecimal(text, false);
}

std::u16string invalidIntegerMessage(std::u16string_view text)
{
    return u"'" + std::u16string(text) + u"' is not a valid integer value";
}

} // namespace PlatformText
