/*
 * Turns KVSIM_* text into a Config and derives the serials of further devices. readConfig gives a
 * Reader the lookup function and a Config holding the defaults. A Reader call leaves the default
 * when its variable is unset, stores a valid value, or adds a note saying what is used instead.
 * derivedSerial works apart from this, on a base serial and a device index.
 */
#include "Config.h"

#include <cerrno>
#include <cstdlib>

namespace kvsim {

namespace {

// On refusal "value" stays untouched, so the caller's default survives.
bool parseInt(const std::string &text, long low, long high, int &value)
{
    // Checked first because strtol skips leading white space and would accept " 5". Text such as
    // "5-3" passes here but is refused below, where strtol stops at the '-'.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    // strtol reports overflow through errno and does not clear it on success, so an older error
    // would look like a failure here.
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool isPrintableSerial(const std::string &serial)
{
    if (serial.empty() || serial.size() > MaxSerialLength)
        return false;
    for (const char c : serial) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second.
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

// A serial of at most MaxSerialLength characters: when the number or
// suffix would make it longer, characters just before it are dropped.
std::string fittedSerial(const std::string &head, const std::string &tail)
{
    if (head.size() + tail.size() <= MaxSerialLength)
        return head + tail;
    // The tail is kept whole because it tells the devices apart: a 64-character head with "-2"
    // keeps its first 62 characters.
    return head.substr(0, MaxSerialLength - tail.size()) + tail;
}

// Holds references only, so the lookup function and the Config must outlive it.
class Reader
{
public:
    Reader(const Environment &environment, Config &config) : m_environment(environment), m_config(config) {}

    const char *raw(const char *name) const { return m_environment(name); }

    void integer(const char *name, long low, long high, int &value)
    {
        const char *text = raw(name);
        if (text == nullptr)
            return;
        // A refused text leaves the default in "value", which is therefore what the note reports
        // as used.
        if (!parseInt(text, low, high, value))
            fallBack(name, text, "not an integer in " + std::to_string(low) + ".." + std::to_string(high),
                     std::to_string(value));
    }

    void serial(std::string &value)
    {
        const char *text = raw("KVSIM_SERIAL");
        if (text == nullptr)
            return;
        if (isPrintableSerial(text))
            value = text;
        else
            fallBack("KVSIM_SERIAL", text, "not 1..64 printable characters without spaces", value);
    }

    void trace()
    {
        const char *text = raw("KVSIM_TRACE");
        if (text == nullptr)
            return;
        const std::string value = text;
        if (value == "1" || value == "0") {
            m_config.trace = value == "1";
            return;
        }
        // The trace stays off just as for "0"; this flag is what tells the two cases apart.
        m_config.traceValueInvalid = true;
        fallBack("KVSIM_TRACE", text, "not 0 or 1", "0");
    }

    void path(const char *name, std::string &value)
    {
        const char *text = raw(name);
        if (text == nullptr)
            return;
        // A variable that is set but empty counts as invalid, unlike an unset one, which leaves no
        // note. Whether the path exists is not checked here.
        if (*text != '\0')
            value = text;
        else
            fallBack(name, text, "not a path", "none");
    }

private:
    void fallBack(const char *name, const std::string &text, const std::string &problem,
                  const std::string &used)
    {
        // With KVSIM_DEVICES set to 9 the note reads: KVSIM_DEVICES="9" is not an integer in 0..8;
        // using 1.
        m_config.notes.push_back(std::string(name) + "=\"" + text + "\" is " + problem + "; using " + used);
    }

    const Environment &m_environment;
    Config &m_config;
};

}

Config readConfig(const Environment &environment)
{
    Config config;
    Reader reader(environment, config);
    reader.trace();
    reader.integer("KVSIM_DEVICES", 0, MaxDevices, config.devices);
    reader.integer("KVSIM_CHANNELS", 1, MaxChannels, config.channels);
    // integer() takes an int by reference, and std::int32_t need not be that type, so the value
    // goes through a local.
    int moduleType = config.moduleType;
    reader.integer("KVSIM_MODULE_TYPE", 0, 5, moduleType);
    config.moduleType = moduleType;
    reader.serial(config.serial);
    reader.integer("KVSIM_DELAY_MS", 0, MaxDelayMs, config.delayMs);
    reader.path("KVSIM_STORE_FILE", config.storeFile);
    reader.path("KVSIM_REAL_LIBRARY", config.realLibrary);
    return config;
}

// The build that stands in for the maker's library in the pass-through tests
// is a fixed, distinctive device that reads no KVSIM_* variable at all.
Config readProcessConfig()
{
#if defined(KVSIM_AS_REAL_DEVICE)
    Config config;
    config.channels = 6;
    config.moduleType = 3;
    config.serial = "KV-REAL-0042";
    return config;
#else
    return readConfig([](const char *name) { return std::getenv(name); });
#endif
}

std::string derivedSerial(const std::string &base, int index)
{
    if (index == 0)
        return base;
    // For a base made of digits alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole base is the number.
    const std::size_t digitsStart = base.find_last_not_of("0123456789") + 1;
    const std::string digits = base.substr(digitsStart);
    // Nine digits plus a small index fit even a 32-bit long, so stol below cannot overflow.
    // Without a usable number, "KV-SIM" at index 1 becomes "KV-SIM-2".
    if (digits.empty() || digits.size() > 9)
        return fittedSerial(base, "-" + std::to_string(index + 1));
    std::string number = std::to_string(std::stol(digits) + index);
    // Restores the leading zeros stol dropped: "KV-SIM-0001" at index 1 gives "2", then "0002". A
    // number that outgrows its width is kept, so "A99" becomes "A100".
    if (number.size() < digits.size())
        number.insert(0, digits.size() - number.size(), '0');
    return fittedSerial(base.substr(0, digitsStart), number);
}

}
