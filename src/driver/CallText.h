#pragma once

// One driver call as text, the same in the simulator's trace and in
// LedPanel's call log:
//   SetMode(handle=1, channel=1, mode=1) -> 0
//   SetNormalPara(handle=1, channel=1, normal={max=1000, set=10}) -> 0
//   SerialNumber(handle=1, buffer=set, size=32) -> 0 serial="KV-SIM-0001"
// The arguments are named after the functions' parameters; a record call
// shows the section of the record that call reads, a profile up to its 0/0
// step. A static library with hidden visibility, linked into the program
// and into the simulator each on its own, so that nothing of it crosses the
// driver boundary.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ChannelRecord.h"

namespace calltext {

// The function's name without the library's KVUSB_LEDDriver prefix.
std::string shortName(const char *function);

// How an argument is shown, by its type.
std::string shown(std::int32_t value);
std::string shown(const char *buffer);
std::string shown(char *buffer);
// The section of the record the function reads.
std::string shown(const TChannelParams *params, const char *section);

// Control and non-ASCII bytes as \xNN, so that text from the environment or
// a device cannot garble a terminal or a log.
std::string escaped(const std::string &text);

// The parameter names of one of the 15 functions, in order; the name of a
// record parameter is the section it reads. Null for a name that is not one
// of them.
const char *const *parameterNames(const char *function);

class Call
{
public:
    explicit Call(const char *function) : m_name(shortName(function)) {}

    Call &arg(const char *name, std::int32_t value) { return arg(name, shown(value)); }
    Call &arg(const char *name, const std::string &text);

    // "SetMode(handle=1, channel=1, mode=1)"
    std::string signature() const { return m_name + "(" + m_args + ")"; }
    // The signature, " -> " and the result, then what the call left behind
    // (for example the serial number) and a detail in parentheses, each
    // when not empty.
    std::string answered(std::int32_t result, const std::string &output = {}, const std::string &detail = {}) const;

private:
    std::string m_name;
    std::string m_args;
};

namespace detail {

inline std::string shownArgument(const char *, std::int32_t value) { return shown(value); }
inline std::string shownArgument(const char *, char *buffer) { return shown(buffer); }
inline std::string shownArgument(const char *section, const TChannelParams *params) { return shown(params, section); }

} // namespace detail

// The call of function with these arguments, each named after its parameter.
template <typename... Args>
Call describeCall(const char *function, Args... args)
{
    Call call(function);
    const char *const *names = parameterNames(function);
    std::size_t index = 0;
    [[maybe_unused]] const auto add = [&](auto argument) {
        const char *name = names != nullptr && names[index] != nullptr ? names[index] : "?";
        call.arg(name, detail::shownArgument(name, argument));
        ++index;
    };
    (add(args), ...);
    return call;
}

// What SerialNumber left in its buffer: serial="..." once it answered 0 or
// more, with a buffer of at least one byte; empty otherwise.
std::string serialOutput(std::int32_t result, const char *buffer, std::int32_t bufferSize);

// What a call left behind besides its result: SerialNumber's serial number;
// empty for the other functions.
template <typename... Args>
std::string outputOf(const char *, std::int32_t, Args...)
{
    return {};
}
inline std::string outputOf(const char *, std::int32_t result, std::int32_t, char *buffer, std::int32_t bufferSize)
{
    return serialOutput(result, buffer, bufferSize);
}

} // namespace calltext
