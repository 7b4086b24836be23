// Differential fuzz target: the program's field conversion and failure
// message against the plain reference beside it. The input's bytes are read
// as UTF-16 code units, so every character a field can hold is reachable.

#include <QString>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "FieldText.h"
#include "ReferenceConversion.h"

namespace {

// QString::fromUtf16 would take a leading U+FEFF or U+FFFE for a byte order mark.
QString qStringOf(const std::u16string &units)
{
    return QString(reinterpret_cast<const QChar *>(units.data()), static_cast<qsizetype>(units.size()));
}

std::u16string codeUnitsOf(const std::uint8_t *data, std::size_t size)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
}

[[noreturn]] void disagree(const QString &text, const char *what)
{
    std::fprintf(stderr, "disagreement on '%s': %s\n", qPrintable(text), what);
    std::abort();
}

void compareConversion(const QString &text, const std::u16string &units)
{
    const std::optional<std::int32_t> expected = referenceTextToInt(units);
    try {
        const std::int32_t value = textToInt(text);
        if (!expected)
            disagree(text, "program accepted what the reference rejects");
        if (value != *expected)
            disagree(text, "values differ");
    } catch (const Failure &failure) {
        if (expected)
            disagree(text, "program rejected what the reference accepts");
        const QString message = QLatin1Char('\'') + text + QLatin1String("' is not a valid integer value");
        if (failure.message() != message)
            disagree(text, "failure message differs");
        if (withFullStop(failure.message()) != message + QLatin1Char('.'))
            disagree(text, "failure message lacks its full stop");
    }
}

void compareFullStop(const QString &text, const std::u16string &units)
{
    const std::u16string expected = referenceWithFullStop(units);
    if (withFullStop(text) != qStringOf(expected))
        disagree(text, "full stop rule differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::u16string units = codeUnitsOf(data, size);
    const QString text = qStringOf(units);
    compareConversion(text, units);
    compareFullStop(text, units);
    return 0;
}
