/*
 * Sends trace text to standard error, flushing after each piece. The text passes through
 * calltext::escaped before the prefix and the newline are added, so both stay literal. Apart from
 * alwaysNote, nothing is written unless the trace is enabled.
 */
#include "Trace.h"

#include <cstdio>

namespace kvsim {

namespace {

void write(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void writeLine(const std::string &text)
{
    write("kvsim: " + calltext::escaped(text) + "\n");
}

}

void Trace::line(const std::string &text) const
{
    if (m_enabled)
        writeLine(text);
}

void Trace::lineStart(const std::string &text) const
{
    if (m_enabled)
        write("kvsim: " + calltext::escaped(text));
}

void Trace::lineEnd(const std::string &text) const
{
    if (m_enabled)
        write(calltext::escaped(text) + "\n");
}

void Trace::note(const std::string &text) const
{
    line("note: " + text);
}

void Trace::alwaysNote(const std::string &text)
{
    writeLine("note: " + text);
}

}
