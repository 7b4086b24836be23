/*
 * Turns a field's text into a 32-bit integer, or nullopt when it is no valid number, and decides
 * whether a message gets a full stop. referenceTextToInt skips leading spaces and lets the prefix
 * choose between signedDecimal and unsignedHex. Both check the digits, then drop leading zeros,
 * then test the range on the string, and only then do arithmetic, so the 64-bit sums stay small.
 */
#include "ReferenceConversion.h"

namespace {

bool startsWith(const std::u16string &text, const std::u16string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// 99 is above both bases in use, so a character that is no digit fails allDigits.
int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 99;
}

bool allDigits(const std::u16string &digits, int base)
{
    for (char16_t c : digits)
        if (digitValue(c) >= base) return false;
    // A prefix with nothing after it, such as "+" or "$", is rejected here.
    return !digits.empty();
}

std::u16string withoutLeadingZeros(const std::u16string &digits)
{
    // "000" becomes an empty string, which both value functions turn into 0.
    const std::size_t first = digits.find_first_not_of(u'0');
    return first == std::u16string::npos ? std::u16string() : digits.substr(first);
}

// Whether the decimal number a is at most b, both without leading zeros.
bool decimalAtMost(const std::u16string &a, const std::u16string &b)
{
    // Without leading zeros the longer number is the larger; at equal length character order is
    // numeric order.
    if (a.size() != b.size()) return a.size() < b.size();
    return a <= b;
}

std::int64_t decimalValue(const std::u16string &digits)
{
    std::int64_t value = 0;
    for (char16_t c : digits) value = value * 10 + digitValue(c);
    return value;
}

// At most eight digits; 0x80000000 and above stand for negative numbers.
std::int32_t wrappedHexValue(const std::u16string &digits)
{
    std::int64_t value = 0;
    for (char16_t c : digits) value = value * 16 + digitValue(c);
    // FFFFFFFF is 4294967295, less 4294967296 gives -1.
    if (value >= 0x80000000) value -= 0x100000000;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> signedDecimal(const std::u16string &digits, bool negative)
{
    if (!allDigits(digits, 10)) return std::nullopt;
    const std::u16string significant = withoutLeadingZeros(digits);
    if (!decimalAtMost(significant, negative ? u"2147483648" : u"2147483647")) return std::nullopt;
    const std::int64_t magnitude = decimalValue(significant);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> unsignedHex(const std::u16string &digits)
{
    if (!allDigits(digits, 16)) return std::nullopt;
    const std::u16string significant = withoutLeadingZeros(digits);
    if (significant.size() > 8) return std::nullopt;
    return wrappedHexValue(significant);
}

} // namespace

std::optional<std::int32_t> referenceTextToInt(const std::u16string &text)
{
    const std::size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string::npos) return std::nullopt;
    const std::u16string rest = text.substr(start);
    // A sign leads to decimal only, so "-0x10" fails at its x.
    if (startsWith(rest, u"+")) return signedDecimal(rest.substr(1), false);
    if (startsWith(rest, u"-")) return signedDecimal(rest.substr(1), true);
    if (startsWith(rest, u"0x") || startsWith(rest, u"0X")) return unsignedHex(rest.substr(2));
    if (startsWith(rest, u"$") || startsWith(rest, u"x") || startsWith(rest, u"X")) return unsignedHex(rest.substr(1));
    return signedDecimal(rest, false);
}

std::u16string referenceWithFullStop(const std::u16string &message)
{
    if (message.empty()) return message;
    // Compares character codes: a message ending in "!" or a space stays as it is, one ending in
    // "?" gains a full stop.
    if (message.back() <= u'.') return message;
    return message + u".";
}
