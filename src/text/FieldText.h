#pragma once

// The text rules of the window's fields and messages, on QString: a field's
// text to an integer and back, the message's full stop, the application
// title, and a device's text from its bytes. QtCore only.

#include <QString>

#include <cstdint>

#include "Failure.h"

// Converts a field's text to a signed 32-bit integer: leading spaces, then
// either a sign and decimal digits, or (unsigned) "$", "x", "X", "0x" or "0X"
// and up to eight significant hex digits that wrap to negative values.
// Throws Failure("'<text>' is not a valid integer value") otherwise.
std::int32_t textToInt(const QString &text);

// Plain decimal, with a leading "-" for negative values.
QString intToText(std::int32_t value);

// The executable's file name without its directory, cut at the first ".",
// the first character kept and the rest in lower case.
QString applicationTitle(const QString &executablePath);

// Adds a full stop unless the message is empty or already ends in a
// character at or below "." (control characters, punctuation up to "-").
QString withFullStop(const QString &message);

// Bytes of a device-supplied text, one character per byte.
QString textFromCodePage(const char *bytes, int length);
