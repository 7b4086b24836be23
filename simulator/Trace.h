#pragma once

// The call trace on standard error, one line per call:
//   kvsim: SetMode(handle=1, channel=1, mode=1) -> 0
//   kvsim: SetMode(handle=1, channel=9, mode=1) -> -3 (channel 9 not in 1..4)
//   kvsim: real SetMode(handle=1, channel=1, mode=1) -> 0
//   kvsim: note: KVSIM_CHANNELS="x" is not an integer in 1..16; using 4

#include <cstdint>
#include <string>

#include "CallText.h"

namespace kvsim {

class Trace
{
public:
    explicit Trace(bool enabled) : m_enabled(enabled) {}

    bool enabled() const { return m_enabled; }
    void line(const std::string &text) const;
    // A line in two writes: its start, flushed at once, and later the rest.
    // What happens between (a crash, say) leaves the start in the trace.
    void lineStart(const std::string &text) const;
    void lineEnd(const std::string &text) const;
    void note(const std::string &text) const;
    // Written even with tracing off: only for the trace setting itself.
    static void alwaysNote(const std::string &text);

private:
    bool m_enabled;
};

// The calls' text is LedPanel's own (CallText.h), so that the trace and the
// program's call log show a call alike.
using calltext::Call;
using calltext::describeCall;
using calltext::serialOutput;

}
