// Drives the simulator library through its C API from the command line, so
// that tests can run it under different environments. Each argument is one
// call; each call prints "<argument> <result>" on its own line, and the
// serial call adds the serial. "open:I" remembers the handle for later calls.
//
//   init  open:I  handle:H  close  serial:SIZE  channels  type  mode:CH:M
//   normal:CH:MAX:SET  current:CH:I  strobe:CH[:MAX:REPEAT:C/D,C/D,...]
//   trigger:CH[:MAX:POLARITY:C/D,...]  (steps may be fill=C/D)  reset  store  restore  voltage:CH
//
// and, to set up what a test needs between calls (POSIX only):
//   wait                   prints "waiting", then waits for a line on standard input
//   limit-file-size:BYTES  no file of this process may grow past BYTES (setrlimit)
//   plant-temporary:PATH   a link to PATH where StorePara of this process puts its temporary
//   drop-root              run as user and group 65534 (nobody) from here on when run as root,
//                          so that file permissions hold for it; else nothing

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "Dllinterface.h"
#include "ProgramDefaults.h"

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

int number(const std::vector<std::string> &parts, std::size_t index)
{
    return index < parts.size() ? std::atoi(parts[index].c_str()) : 0;
}

// Fills a profile from "C/D,C/D,..." exactly as given, no terminator added
// and zeros after it; "fill=C/D" repeats one step over all 128 steps.
void fillProfile(TProfileStep *profile, const std::string &steps)
{
    std::memset(profile, 0, sizeof(TProfileStep) * ProfileStepCount);
    if (steps.rfind("fill=", 0) == 0) {
        const std::vector<std::string> pair = split(steps.substr(5), '/');
        for (int i = 0; i < ProfileStepCount; ++i)
            profile[i] = {number(pair, 0), number(pair, 1)};
        return;
    }
    int i = 0;
    for (const std::string &step : split(steps, ',')) {
        const std::vector<std::string> pair = split(step, '/');
        if (i < ProfileStepCount)
            profile[i++] = {number(pair, 0), number(pair, 1)};
    }
}

#if !defined(_WIN32)
std::string waitForALine()
{
    std::printf("waiting\n");
    std::fflush(stdout);
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr ? "0" : "-1";
}

// With the signal ignored, a write past the limit fails with EFBIG.
std::string limitFileSize(long bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return std::to_string(setrlimit(RLIMIT_FSIZE, &limit));
}

std::string plantTemporary(const std::string &victim)
{
    const char *store = std::getenv("KVSIM_STORE_FILE");
    const std::string temporary = std::string(store != nullptr ? store : "") + ".tmp" + std::to_string(getpid());
    return std::to_string(symlink(victim.c_str(), temporary.c_str()));
}

// Root may write any file; a test of what the system refuses a user runs
// the library as one. The group first: without root it cannot be changed.
std::string dropRoot()
{
    constexpr unsigned nobody = 65534;
    if (geteuid() != 0)
        return "0";
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
    return dropped ? "0" : "-1";
}
#endif

TChannelParams Record = programDefaults();
std::int32_t Handle = 0;

std::string call(const std::vector<std::string> &p)
{
    const std::string &name = p[0];
    const int channel = number(p, 1);
    if (name == "init")
        return std::to_string(KVUSB_LEDDriverInitDevices());
    if (name == "open")
        return std::to_string(Handle = KVUSB_LEDDriverOpenDevice(number(p, 1)));
    if (name == "handle")
        return std::to_string(Handle = number(p, 1));
    if (name == "close")
        return std::to_string(KVUSB_LEDDriverCloseDevice(Handle));
    if (name == "serial") {
        char buffer[256] = {};
        const int result = KVUSB_LEDDriverSerialNumber(Handle, buffer, number(p, 1));
        return std::to_string(result) + " " + std::string(buffer, strnlen(buffer, sizeof buffer));
    }
    if (name == "channels")
        return std::to_string(KVUSB_LEDDriverDeviceChannels(Handle));
    if (name == "type")
        return std::to_string(KVUSB_LEDDriverDeviceModuleType(Handle));
    if (name == "mode")
        return std::to_string(KVUSB_LEDDriverSetMode(Handle, channel, number(p, 2)));
    if (name == "normal") {
        Record.NormalCurrentMax = number(p, 2);
        Record.NormalCurrentSet = number(p, 3);
        return std::to_string(KVUSB_LEDDriverSetNormalPara(Handle, channel, &Record));
    }
    if (name == "current")
        return std::to_string(KVUSB_LEDDriverSetNormalCurrent(Handle, channel, number(p, 2)));
    if (name == "strobe") {
        if (p.size() > 2) {
            Record.StrobeCurrentMax = number(p, 2);
            Record.StrobeRepeatCount = number(p, 3);
            fillProfile(Record.StrobeProfile, p.size() > 4 ? p[4] : "");
        }
        return std::to_string(KVUSB_LEDDriverSetStrobePara(Handle, channel, &Record));
    }
    if (name == "trigger") {
        if (p.size() > 2) {
            Record.TriggerCurrentMax = number(p, 2);
            Record.TriggerPolarity = number(p, 3);
            fillProfile(Record.TriggerProfile, p.size() > 4 ? p[4] : "");
        }
        return std::to_string(KVUSB_LEDDriverSetTriggerPara(Handle, channel, &Record));
    }
    if (name == "reset")
        return std::to_string(KVUSB_LEDDriverResetDevice(Handle));
    if (name == "store")
        return std::to_string(KVUSB_LEDDriverStorePara(Handle));
    if (name == "restore")
        return std::to_string(KVUSB_LEDDriverRestoreDefault(Handle));
    if (name == "voltage")
        return std::to_string(KVUSB_LEDDriverGetLoadVoltage(Handle, channel));
#if !defined(_WIN32)
    if (name == "wait")
        return waitForALine();
    if (name == "limit-file-size")
        return limitFileSize(std::atol(p.at(1).c_str()));
    if (name == "plant-temporary")
        return plantTemporary(p.at(1));
    if (name == "drop-root")
        return dropRoot();
#endif
    return "unknown";
}

}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::printf("%s %s\n", argument.c_str(), call(split(argument, ':')).c_str());
        std::fflush(stdout);  // a test may be waiting for the line
    }
    return 0;
}
