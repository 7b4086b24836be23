#include "Trace.h"

#include <cstdio>

namespace kvsim {

namespace {

void writeLine(const std::string &text)
{
    const std::string line = "kvsim: " + calltext::escaped(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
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

}
