/*
 * Turns driver calls and their results into one-line text. The shown overloads render single
 * arguments, Call joins them as name=value pairs in the order they are added, and answered appends
 * the result with any output and detail. Parameter names come from a table built once, on first
 * use, from the driver function list, and are looked up by the name without its prefix.
 */
#include "CallText.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "DriverFunctions.h"

namespace calltext {

namespace {

constexpr int ShownSteps = 16;
constexpr char Prefix[] = "KVUSB_LEDDriver";

// One function's parameter names, as the table (DriverFunctions.h) names
// its arguments; a record parameter is named after the section the function
// reads.
struct Function
{
    std::string name; // without the prefix
    std::vector<std::string> parameters;
    // Points into the strings of parameters, so those must not change once this is filled.
    std::vector<const char *> list; // the parameters' texts, then null
};

// "(handle, buffer, size)" as {"handle", "buffer", "size"}; "()" as none.
std::vector<std::string> argumentNames(const std::string &arguments)
{
    std::vector<std::string> names;
    std::string name;
    // Skips the opening parenthesis. The closing one ends the last name just as a comma does, and
    // for "()" it finds an empty name, which is dropped.
    for (const char c : arguments.substr(1)) {
        if (c == ',' || c == ')') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else if (c != ' ') {
            name += c;
        }
    }
    return names;
}

const std::vector<Function> &functions()
{
    static const std::vector<Function> all = [] {
        std::vector<Function> table;
#define CALLTEXT_FUNCTION(name, bytes, parameters, arguments)                                                        \
    table.push_back({shortName(#name), argumentNames(#arguments), {}});
        KVUSB_DRIVER_FUNCTIONS(CALLTEXT_FUNCTION)
#undef CALLTEXT_FUNCTION
        for (Function &function : table) {
            for (const std::string &parameter : function.parameters)
                function.list.push_back(parameter.c_str());
            function.list.push_back(nullptr);
        }
        return table;
    }();
    return all;
}

// Steps as current/duration, up to and including the first 0/0 step, so 100/5 followed by 0/0
// gives "[100/5, 0/0]". Without such a step among the first 16, a note replaces the rest.
std::string describeProfile(const TProfileStep *profile)
{
    std::string text = "[";
    for (int i = 0; i < ProfileStepCount; ++i) {
        if (i == ShownSteps) {
            text += ", ... no 0/0 step in the first " + std::to_string(ShownSteps);
            break;
        }
        if (i > 0)
            text += ", ";
        text += std::to_string(profile[i].Current) + "/" + std::to_string(profile[i].Duration);
        if (profile[i].Current == 0 && profile[i].Duration == 0)
            break;
    }
    return text + "]";
}

std::string describePulse(std::int32_t currentMax, const char *optionName, std::int32_t option,
                          const TProfileStep *profile)
{
    return "{max=" + std::to_string(currentMax) + ", " + optionName + "=" + std::to_string(option) +
           ", profile=" + describeProfile(profile) + "}";
}

std::string describeNormal(const TChannelParams &params)
{
    return "{max=" + std::to_string(params.NormalCurrentMax) + ", set=" + std::to_string(params.NormalCurrentSet) +
           "}";
}

std::string describeStrobe(const TChannelParams &params)
{
    return describePulse(params.StrobeCurrentMax, "repeat", params.StrobeRepeatCount, params.StrobeProfile);
}

std::string describeTrigger(const TChannelParams &params)
{
    return describePulse(params.TriggerCurrentMax, "polarity", params.TriggerPolarity, params.TriggerProfile);
}

// The text as a quoted string, cut at its first zero byte or at maxLength,
// with quotes and backslashes escaped.
std::string quoted(const char *text, std::size_t maxLength)
{
    std::size_t length = 0;
    // The length is tested before the byte is read, so a buffer filled to the end without a zero
    // is not overrun.
    while (length < maxLength && text[length] != '\0')
        ++length;
    std::string inner;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '"' || text[i] == '\\')
            inner += '\\';
        inner += text[i];
    }
    return "\"" + inner + "\"";
}

} // namespace

std::string shortName(const char *function)
{
    // sizeof counts the terminating zero as well: 16 - 1 = 15 characters to compare and skip. A
    // name without the prefix comes back unchanged.
    const std::size_t prefixLength = sizeof Prefix - 1;
    if (std::strncmp(function, Prefix, prefixLength) == 0)
        return function + prefixLength;
    return function;
}

std::string shown(std::int32_t value) { return std::to_string(value); }

// Tells only whether a buffer was passed; its contents are not read, since they may not be filled
// yet.
std::string shown(const char *buffer) { return buffer == nullptr ? "null" : "set"; }

std::string shown(char *buffer) { return shown(static_cast<const char *>(buffer)); }

std::string shown(const TChannelParams *params, const char *section)
{
    // Tested first because the describing functions dereference the record. A section name that
    // matches none of the three gives just "set".
    if (params == nullptr)
        return "null";
    if (std::strcmp(section, "normal") == 0)
        return describeNormal(*params);
    if (std::strcmp(section, "strobe") == 0)
        return describeStrobe(*params);
    if (std::strcmp(section, "trigger") == 0)
        return describeTrigger(*params);
    return "set";
}



std::string escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 0x7f would be negative and print as more than two hex
        // digits. As unsigned, a newline becomes \x0a, and the five-byte array holds the four
        // characters and the zero.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The returned list ends with a null pointer and lives as long as the static table. A function
// without parameters gives a list holding only that null, while an unknown name gives a null
// pointer instead of a list.
const char *const *parameterNames(const char *function)
{
    const std::string name = shortName(function);
    for (const Function &candidate : functions())
        if (name == candidate.name)
            return candidate.list.data();
    return nullptr;
}

Call &Call::arg(const char *name, const std::string &text)
{
    if (!m_args.empty())
        m_args += ", ";
    m_args += std::string(name) + "=" + text;
    // Returning the call itself lets arguments be chained.
    return *this;
}

std::string Call::answered(std::int32_t result, const std::string &output, const std::string &detail) const
{
    // With result 0, output serial="A1" and detail "ok", the text ends in: -> 0 serial="A1" (ok).
    // Empty parts add neither space nor parentheses.
    std::string text = signature() + " -> " + std::to_string(result);
    if (!output.empty())
        text += " " + output;
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

std::string serialOutput(std::int32_t result, const char *buffer, std::int32_t bufferSize)
{
    // A negative result means the buffer is not read. The size check also keeps a negative size
    // from turning into a huge length in the cast below.
    if (result < 0 || buffer == nullptr || bufferSize < 1)
        return {};
    return "serial=" + quoted(buffer, static_cast<std::size_t>(bufferSize));
}

} // namespace calltext
