#pragma once

// The call trace on standard error, one line per call:
//   kvsim: SetMode(handle=1, channel=1, mode=1) -> 0
//   kvsim: SetMode(handle=1, channel=9, mode=1) -> -3 (channel 9 not in 1..4)
//   kvsim: real SetMode(handle=1, channel=1, mode=1) -> 0
//   kvsim: note: KVSIM_CHANNELS="x" is not an integer in 1..16; using 4

#include <cstdint>
#include <functional>
#include <string>

#include "ChannelRecord.h"

namespace kvsim {

class Trace
{
public:
    explicit Trace(bool enabled) : m_enabled(enabled) {}

    bool enabled() const { return m_enabled; }
    void line(const std::string &text) const;
    void note(const std::string &text) const;
    // Written even with tracing off: only for the trace setting itself.
    static void alwaysNote(const std::string &text);

private:
    bool m_enabled;
};

// One call's name, arguments and, once it has run, what it answered.
class Call
{
public:
    explicit Call(const char *name) : m_name(name) {}

    Call &arg(const char *name, std::int32_t value);
    Call &arg(const char *name, const std::string &text);
    // Describes what the call left behind, given its result (e.g. the serial).
    Call &output(std::function<std::string(std::int32_t)> describe);

    std::string format(std::int32_t result, const std::string &detail, bool real) const;

private:
    std::string m_name;
    std::string m_args;
    std::function<std::string(std::int32_t)> m_output;
};

std::string describeNormal(const TChannelParams &params);
std::string describeStrobe(const TChannelParams &params);
std::string describeTrigger(const TChannelParams &params);
std::string quoted(const char *text, std::size_t maxLength);

}
