/*
 * Makes one pass over the input: readable() has sequenceAt() measure the sequence at the front,
 * copies it or passes it to appendEscaped(), then drops it and goes on until nothing is left.
 */
#include "OutsideText.h"

#include <cstdint>
#include <cstdio>

namespace outsidetext {

namespace {

// The length of the valid UTF-8 sequence at the start of bytes and its code
// point; 0 when it is not one (a stray or missing continuation byte, an
// overlong form, a surrogate, beyond U+10FFFF).
std::size_t sequenceAt(std::string_view bytes, char32_t &codePoint)
{
    // The input must not be empty, as byte(0) is read unchecked. The cast matters where char is
    // signed: 0xe2 would compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        // The minimum is the smallest code point that needs this length: e0 80 80 decodes to 0,
        // below 0x800, and is refused.
        length = 2, codePoint = lead & 0x1f, minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, codePoint = lead & 0x0f, minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        // For e2 82 ac the value goes 0x2, 0x82, 0x20ac.
        codePoint = (codePoint << 6) | (byte(i) & 0x3f);
    }
    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    return codePoint < minimum || surrogate || codePoint > 0x10ffff ? 0 : length;
}

bool isControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) || codePoint == 0x2028 || codePoint == 0x2029;
}

void appendEscaped(std::string &out, std::string_view bytes)
{
    for (const char c : bytes) {
        char hex[5];
        // Without the cast a negative char would print as ffffffNN and be cut to fit.
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        out += hex;
    }
}

} // namespace

std::string readable(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        std::size_t length = sequenceAt(bytes, codePoint);
        // A failure consumes one byte, so decoding resumes right after it: e2 41 gives \xe2, then
        // A.
        if (length == 0)
            appendEscaped(out, bytes.substr(0, length = 1));
        else if (isControl(codePoint))
            appendEscaped(out, bytes.substr(0, length));
        else
            out += bytes.substr(0, length);
        bytes.remove_prefix(length);
    }
    return out;
}

} // namespace outsidetext
