#include "Trace.h"

#include <cstdio>
#include <cstring>

namespace kvsim {

namespace {

constexpr int ShownSteps = 16;

// Control and non-ASCII bytes are shown as \xNN so that text from the
// environment or a real device cannot garble the terminal.
std::string escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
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

void writeLine(const std::string &text)
{
    const std::string line = "kvsim: " + escaped(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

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

std::string describePulse(std::int32_t currentMax, const char *optionName,
                          std::int32_t option, const TProfileStep *profile)
{
    return "{max=" + std::to_string(currentMax) + ", " + optionName + "=" +
           std::to_string(option) + ", profile=" + describeProfile(profile) + "}";
}

}

void Trace::line(const std::string &text) const
{
    if (m_enabled)
        writeLine(text);
}

void Trace::note(const std::string &text) const
{
    line("note: " + text);
}

void Trace::alwaysNote(const std::string &text)
{
    writeLine("note: " + text);
}

Call &Call::arg(const char *name, std::int32_t value)
{
    return arg(name, std::to_string(value));
}

Call &Call::arg(const char *name, const std::string &text)
{
    if (!m_args.empty())
        m_args += ", ";
    m_args += std::string(name) + "=" + text;
    return *this;
}

Call &Call::output(std::function<std::string(std::int32_t)> describe)
{
    m_output = std::move(describe);
    return *this;
}

std::string Call::format(std::int32_t result, const std::string &detail, bool real) const
{
    std::string text = (real ? "real " : "") + m_name + "(" + m_args + ") -> " + std::to_string(result);
    if (m_output) {
        const std::string shown = m_output(result);
        if (!shown.empty())
            text += " " + shown;
    }
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

std::string describeNormal(const TChannelParams &params)
{
    return "{max=" + std::to_string(params.NormalCurrentMax) +
           ", set=" + std::to_string(params.NormalCurrentSet) + "}";
}

std::string describeStrobe(const TChannelParams &params)
{
    return describePulse(params.StrobeCurrentMax, "repeat", params.StrobeRepeatCount,
                         params.StrobeProfile);
}

std::string describeTrigger(const TChannelParams &params)
{
    return describePulse(params.TriggerCurrentMax, "polarity", params.TriggerPolarity,
                         params.TriggerProfile);
}

std::string quoted(const char *text, std::size_t maxLength)
{
    std::size_t length = 0;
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

}
