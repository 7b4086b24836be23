#pragma once

// The simulator's settings, taken from KVSIM_* environment variables once,
// at the first call into the library. An invalid value falls back to its
// default and leaves a note for the trace.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvsim {

struct Config
{
    int devices = 1;
    int channels = 4;
    std::int32_t moduleType = 0;
    std::string serial = "KV-SIM-0001";
    int delayMs = 0;
    bool trace = false;
    bool traceValueInvalid = false;  // KVSIM_TRACE set to something else than 0 or 1, empty included
    std::string storeFile;
    std::string realLibrary;
    std::vector<std::string> notes;
};

constexpr int MaxDevices = 8;
constexpr int MaxChannels = 16;
constexpr int MaxDelayMs = 10000;
constexpr std::size_t MaxSerialLength = 64;

using Environment = std::function<const char *(const char *name)>;

Config readConfig(const Environment &environment);
Config readProcessConfig();

// Serial of device "index": device 0 keeps the base serial; the others add
// the index to its trailing number (same width), or append "-<index+1>",
// dropping characters before that to keep to MaxSerialLength.
std::string derivedSerial(const std::string &base, int index);

}
