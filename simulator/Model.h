#pragma once

// The simulated drivers: attached devices, their channels, the settings each
// channel holds, how those are validated, and the load voltage they produce.
// Channels are numbered 1..count, as the program's channel field is.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChannelRecord.h"
#include "Results.h"

namespace kvsim {

constexpr std::int32_t ModeDisable = 0;
constexpr std::int32_t ModeNormal = 1;
constexpr std::int32_t ModeStrobe = 2;
constexpr std::int32_t ModeTrigger = 3;

// Hardware limits, in milliamperes and microseconds.
constexpr std::int32_t NormalCurrentLimit = 2000;
constexpr std::int32_t PulseCurrentLimit = 5000;
constexpr std::int32_t StepDurationLimit = 10000000;
constexpr std::int32_t RepeatCountLimit = 65535;

// The LED string on every channel: forward voltage plus a series resistance.
constexpr std::int32_t ForwardVoltage_mV = 2900;
constexpr std::int32_t SeriesResistance_mOhm = 1500;

struct Outcome
{
    std::int32_t result = Ok;
    std::string detail;  // why a call failed, for the trace
};

// A strobe or trigger section. "option" is the repeat count for strobe and
// the polarity for trigger; "steps" excludes the terminating 0/0 step.
struct PulseSettings
{
    std::int32_t currentMax = 3500;
    std::int32_t option = 1;
    std::vector<TProfileStep> steps;
};

struct ChannelSettings
{
    std::int32_t mode = ModeDisable;
    std::int32_t normalMax = 1000;
    std::int32_t normalSet = 0;
    PulseSettings strobe;
    PulseSettings trigger;
};

using DeviceSettings = std::vector<ChannelSettings>;
using AllSettings = std::vector<DeviceSettings>;

Outcome checkNormal(std::int32_t currentMax, std::int32_t currentSet);
Outcome checkStrobe(const PulseSettings &strobe, bool terminated);
Outcome checkTrigger(const PulseSettings &trigger, bool terminated);
Outcome checkChannel(const ChannelSettings &channel);

std::int32_t stringVoltage(std::int32_t current_mA);
std::int32_t loadVoltage(const ChannelSettings &channel);

struct DeviceIdentity
{
    std::string serial;
    std::int32_t moduleType = 0;
};

class Model
{
public:
    // Called by StorePara with every device's stored settings; returns false
    // (and why) when they could not be kept, which leaves them unchanged.
    using Persist = std::function<bool(const AllSettings &, std::string &why)>;
    // Called by the first OpenDevice while no handle is open: takes the
    // devices for this process, or says why not. Sets "changed" to the
    // settings, stored and live, the devices start from when another process
    // stored others since.
    using Take = std::function<Outcome(std::optional<AllSettings> &changed)>;
    // Called by the CloseDevice that closes the last open handle.
    using GiveBack = std::function<void()>;

    // Where the stored settings are kept beyond the process; empty functions
    // for memory that lasts as long as the process.
    struct Memory
    {
        Persist persist;
        Take take;
        GiveBack giveBack;
    };

    Model(const std::vector<DeviceIdentity> &identities, int channelCount, const AllSettings &stored,
          Memory memory);

    static AllSettings factorySettings(int deviceCount, int channelCount);

    Outcome initDevices() const;
    Outcome openDevice(std::int32_t index);
    Outcome closeDevice(std::int32_t handle);
    Outcome serialNumber(std::int32_t handle, char *buffer, std::int32_t bufferSize) const;
    Outcome deviceChannels(std::int32_t handle) const;
    Outcome moduleType(std::int32_t handle) const;
    Outcome setMode(std::int32_t handle, std::int32_t channel, std::int32_t mode);
    Outcome setNormalPara(std::int32_t handle, std::int32_t channel, const TChannelParams *params);
    Outcome setNormalCurrent(std::int32_t handle, std::int32_t channel, std::int32_t current);
    Outcome setStrobePara(std::int32_t handle, std::int32_t channel, const TChannelParams *params);
    Outcome setTriggerPara(std::int32_t handle, std::int32_t channel, const TChannelParams *params);
    Outcome resetDevice(std::int32_t handle);
    Outcome storePara(std::int32_t handle);
    Outcome restoreDefault(std::int32_t handle);
    Outcome loadVoltage(std::int32_t handle, std::int32_t channel) const;

private:
    struct Device
    {
        DeviceIdentity identity;
        DeviceSettings live;
        DeviceSettings stored;
    };

    const Device *deviceFor(std::int32_t handle) const;
    Device *deviceFor(std::int32_t handle);
    Outcome badHandle(std::int32_t handle) const;
    Outcome checkChannelNumber(const Device &device, std::int32_t channel) const;
    template <typename Change>
    Outcome changeChannel(std::int32_t handle, std::int32_t channel, Change change);

    std::vector<Device> m_devices;
    int m_channelCount;
    Memory m_memory;
    std::map<std::int32_t, std::size_t> m_openHandles;  // handle -> device index
    std::int32_t m_nextHandle = 1;
};

}
