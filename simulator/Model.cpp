/*
 * Answers the simulated library's calls from a table of devices in memory. Open handles map to
 * device indexes, and a device has live settings, which the setters change, beside stored ones,
 * which storePara updates and resetDevice copies back. The setters pass through changeChannel,
 * which resolves handle and channel and then runs a lambda that checks before it assigns, so a
 * refused call changes nothing. An Outcome's result is an error code or the answer itself, such as
 * a handle or a count. The Memory callbacks tie this to storage: the first open handle takes it,
 * the last one closed gives it back.
 */
#include "Model.h"

#include <algorithm>
#include <cstring>

namespace kvsim {

namespace {

std::string rangeText(std::int32_t low, std::int32_t high)
{
    return std::to_string(low) + ".." + std::to_string(high);
}

// Builds texts such as "NormalCurrentSet 101 not in 0..100".
Outcome outOfRange(const std::string &field, std::int32_t value, std::int32_t low, std::int32_t high)
{
    return {OutOfRange, field + " " + std::to_string(value) + " not in " + rangeText(low, high)};
}

bool inRange(std::int32_t value, std::int32_t low, std::int32_t high)
{
    return value >= low && value <= high;
}

// Steps are checked before the missing end, so a bad step is the error reported when both apply.
// Messages name the step by its index from 0, as in "StrobeProfile[2].Duration".
Outcome checkSteps(const std::string &profileName, const PulseSettings &pulse, bool terminated)
{
    for (std::size_t i = 0; i < pulse.steps.size(); ++i) {
        const TProfileStep &step = pulse.steps[i];
        const std::string name = profileName + "[" + std::to_string(i) + "]";
        // The limit is the profile's own maximum, so checkPulse must have accepted currentMax
        // before this runs.
        if (!inRange(step.Current, 0, pulse.currentMax))
            return outOfRange(name + ".Current", step.Current, 0, pulse.currentMax);
        // Only the 0/0 step ends a profile; any other step must last.
        if (!inRange(step.Duration, 1, StepDurationLimit))
            return outOfRange(name + ".Duration", step.Duration, 1, StepDurationLimit);
    }
    // The size test matters for callers that pass "terminated" as true: the steps exclude the 0/0
    // one, so a list of ProfileStepCount steps leaves no room for it.
    if (!terminated || pulse.steps.size() >= ProfileStepCount)
        return {Unterminated, profileName + " has no 0/0 step within " + std::to_string(ProfileStepCount) + " steps"};
    return {};
}

// Strobe and trigger share these checks; "option" is the one field that differs, and its name and
// range come from the caller.
Outcome checkPulse(const std::string &prefix, const std::string &optionName, std::int32_t optionLow,
                   std::int32_t optionHigh, const PulseSettings &pulse, bool terminated)
{
    if (!inRange(pulse.currentMax, 0, PulseCurrentLimit))
        return outOfRange(prefix + "CurrentMax", pulse.currentMax, 0, PulseCurrentLimit);
    if (!inRange(pulse.option, optionLow, optionHigh))
        return outOfRange(prefix + optionName, pulse.option, optionLow, optionHigh);
    return checkSteps(prefix + "Profile", pulse, terminated);
}

// Reads steps up to and including the first 0/0 step; nothing after it.
std::vector<TProfileStep> readProfile(const TProfileStep *profile, bool &terminated)
{
    std::vector<TProfileStep> steps;
    terminated = false;
    // The bound ends the read when no 0/0 step comes; "terminated" then stays false and the caller
    // refuses the profile.
    for (int i = 0; i < ProfileStepCount; ++i) {
        // Both fields must be zero. A step with no current but a duration is kept as part of the
        // profile.
        if (profile[i].Current == 0 && profile[i].Duration == 0) {
            terminated = true;
            break;
        }
        steps.push_back(profile[i]);
    }
    return steps;
}

std::int32_t peakCurrent(const PulseSettings &pulse)
{
    // A profile without steps peaks at 0, which stringVoltage turns into 0 mV.
    std::int32_t peak = 0;
    for (const TProfileStep &step : pulse.steps)
        peak = std::max(peak, step.Current);
    return peak;
}

}

Outcome checkNormal(std::int32_t currentMax, std::int32_t currentSet)
{
    // The maximum is checked first because it is the upper limit for the set current below.
    if (!inRange(currentMax, 0, NormalCurrentLimit))
        return outOfRange("NormalCurrentMax", currentMax, 0, NormalCurrentLimit);
    if (!inRange(currentSet, 0, currentMax))
        return outOfRange("NormalCurrentSet", currentSet, 0, currentMax);
    return {};
}

Outcome checkStrobe(const PulseSettings &strobe, bool terminated)
{
    return checkPulse("Strobe", "RepeatCount", 0, RepeatCountLimit, strobe, terminated);
}

Outcome checkTrigger(const PulseSettings &trigger, bool terminated)
{
    return checkPulse("Trigger", "Polarity", 0, 1, trigger, terminated);
}

// Checks settings already held as a ChannelSettings, whose step lists carry no 0/0 step; hence
// "terminated" is passed as true. All three group checks run while the list is built, and the
// first failure in list order is returned.
Outcome checkChannel(const ChannelSettings &channel)
{
    if (!inRange(channel.mode, ModeDisable, ModeTrigger))
        return outOfRange("Mode", channel.mode, ModeDisable, ModeTrigger);
    for (const Outcome &outcome : {checkNormal(channel.normalMax, channel.normalSet),
                                   checkStrobe(channel.strobe, true), checkTrigger(channel.trigger, true)}) {
        if (outcome.result != Ok)
            return outcome;
    }
    return {};
}

std::int32_t stringVoltage(std::int32_t current_mA)
{
    // Without current the answer is 0, not the forward voltage.
    if (current_mA <= 0)
        return 0;
    // mA times mOhm gives microvolts, and dividing by 1000 gives mV, rounded down. With 1500 mOhm,
    // 350 mA would add 525 mV. Dividing first would lose the part below 1000 mOhm.
    return ForwardVoltage_mV + current_mA * SeriesResistance_mOhm / 1000;
}

// Strobe and trigger report the voltage at the profile's highest step
// current, as a peak-hold reading of the pulses would.
std::int32_t loadVoltage(const ChannelSettings &channel)
{
    switch (channel.mode) {
    case ModeNormal:
        return stringVoltage(channel.normalSet);
    case ModeStrobe:
        return stringVoltage(peakCurrent(channel.strobe));
    case ModeTrigger:
        return stringVoltage(peakCurrent(channel.trigger));
    // A disabled channel drives no current and ends up here.
    default:
        return 0;
    }
}

Model::Model(const std::vector<DeviceIdentity> &identities, int channelCount, const AllSettings &stored,
             Memory memory)
    : m_channelCount(channelCount), m_memory(std::move(memory))
{
    // Live and stored settings start out equal. "stored" needs an entry for each identity, as at()
    // throws when one is missing.
    for (std::size_t i = 0; i < identities.size(); ++i)
        m_devices.push_back({identities[i], stored.at(i), stored.at(i)});
}

// Factory settings are simply default-constructed channels, so a changed default in
// ChannelSettings changes them too, along with restoreDefault.
AllSettings Model::factorySettings(int deviceCount, int channelCount)
{
    return AllSettings(static_cast<std::size_t>(deviceCount),
                       DeviceSettings(static_cast<std::size_t>(channelCount)));
}

Outcome Model::initDevices() const
{
    return {static_cast<std::int32_t>(m_devices.size()), {}};
}

Outcome Model::openDevice(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size())
        return {NoDevice, "no device at index " + std::to_string(index) + " of " + std::to_string(m_devices.size())};
    // Only the first handle in this process takes the memory; further ones share it. A refusal
    // returns before a handle is made, so nothing has to be undone.
    if (m_openHandles.empty() && m_memory.take) {
        std::optional<AllSettings> changed;
        const Outcome taken = m_memory.take(changed);
        if (taken.result != Ok)
            return taken;
        // The file covers all devices, so all are replaced and not just the one being opened. Live
        // settings go too, including changes from an earlier opening that were not stored; no
        // handle is open at this point to notice.
        if (changed) {
            for (std::size_t i = 0; i < m_devices.size(); ++i)
                m_devices[i].live = m_devices[i].stored = changed->at(i);
        }
    }
    // Numbers count up and are not reused on closing, so a closed handle does not come to mean
    // another device. Opening a device twice gives two handles to the same settings.
    const std::int32_t handle = m_nextHandle++;
    m_openHandles[handle] = static_cast<std::size_t>(index);
    return {handle, {}};
}

Outcome Model::closeDevice(std::int32_t handle)
{
    // A second close of the same handle stops here and so cannot give the memory back twice.
    if (m_openHandles.erase(handle) == 0)
        return badHandle(handle);
    // Live settings stay in the table after the last close and are met again by the next open,
    // unless the store file changed meanwhile.
    if (m_openHandles.empty() && m_memory.giveBack)
        m_memory.giveBack();
    return {};
}

Outcome Model::serialNumber(std::int32_t handle, char *buffer, std::int32_t bufferSize) const
{
    const Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    if (buffer == nullptr)
        return {NullPointer, "buffer is null"};
    // Must come before the cast to size_t below, which would turn a negative size into a huge one.
    if (bufferSize < 1)
        return {BadArgument, "buffer size " + std::to_string(bufferSize) + " below 1"};
    const std::string &serial = device->identity.serial;
    const std::size_t size = static_cast<std::size_t>(bufferSize);
    const std::size_t copied = std::min(serial.size(), size);
    std::memcpy(buffer, serial.data(), copied);
    if (copied < size)
        buffer[copied] = '\0';
    return {};
}

Outcome Model::deviceChannels(std::int32_t handle) const
{
    if (deviceFor(handle) == nullptr)
        return badHandle(handle);
    return {m_channelCount, {}};
}

Outcome Model::moduleType(std::int32_t handle) const
{
    const Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    return {device->identity.moduleType, {}};
}

Outcome Model::setMode(std::int32_t handle, std::int32_t channel, std::int32_t mode)
{
    return changeChannel(handle, channel, [mode](ChannelSettings &settings) -> Outcome {
        // The message spells the range out, so it has to follow any change to the mode constants.
        if (!inRange(mode, ModeDisable, ModeTrigger))
            return {BadArgument, "mode " + std::to_string(mode) + " not in 0..3"};
        settings.mode = mode;
        return {};
    });
}

Outcome Model::setNormalPara(std::int32_t handle, std::int32_t channel, const TChannelParams *params)
{
    // The record is looked at only after handle and channel have passed, so a bad handle is
    // reported ahead of a null record.
    return changeChannel(handle, channel, [params](ChannelSettings &settings) -> Outcome {
        if (params == nullptr)
            return {NullPointer, "record is null"};
        Outcome outcome = checkNormal(params->NormalCurrentMax, params->NormalCurrentSet);
        // Both fields change together or not at all, which keeps the set current within its
        // maximum.
        if (outcome.result == Ok) {
            settings.normalMax = params->NormalCurrentMax;
            settings.normalSet = params->NormalCurrentSet;
        }
        return outcome;
    });
}

Outcome Model::setNormalCurrent(std::int32_t handle, std::int32_t channel, std::int32_t current)
{
    return changeChannel(handle, channel, [current](ChannelSettings &settings) -> Outcome {
        // The limit is the channel's live maximum, as last set by setNormalPara, a reset or a
        // restore, not the general NormalCurrentLimit.
        if (!inRange(current, 0, settings.normalMax))
            return outOfRange("current", current, 0, settings.normalMax);
        settings.normalSet = current;
        return {};
    });
}

Outcome Model::setStrobePara(std::int32_t handle, std::int32_t channel, const TChannelParams *params)
{
    return changeChannel(handle, channel, [params](ChannelSettings &settings) -> Outcome {
        if (params == nullptr)
            return {NullPointer, "record is null"};
        bool terminated = false;
        // The members are filled by position: maximum, option, steps. For a strobe the option is
        // the repeat count. readProfile also sets "terminated", which the check below needs.
        PulseSettings strobe{params->StrobeCurrentMax, params->StrobeRepeatCount,
                             readProfile(params->StrobeProfile, terminated)};
        Outcome outcome = checkStrobe(strobe, terminated);
        // The old strobe settings are replaced whole, and only after the check, so a refused
        // record leaves them as they were.
        if (outcome.result == Ok)
            settings.strobe = std::move(strobe);
        return outcome;
    });
}

Outcome Model::setTriggerPara(std::int32_t handle, std::int32_t channel, const TChannelParams *params)
{
    return changeChannel(handle, channel, [params](ChannelSettings &settings) -> Outcome {
        if (params == nullptr)
            return {NullPointer, "record is null"};
        bool terminated = false;
        // Works as in setStrobePara, but here the option is the polarity, which checkTrigger
        // limits to 0 or 1.
        PulseSettings trigger{params->TriggerCurrentMax, params->TriggerPolarity,
                              readProfile(params->TriggerProfile, terminated)};
        Outcome outcome = checkTrigger(trigger, terminated);
        if (outcome.result == Ok)
            settings.trigger = std::move(trigger);
        return outcome;
    });
}

Outcome Model::resetDevice(std::int32_t handle)
{
    Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    // Drops changes to modes and parameters made since the last store on all channels of this
    // device. Its handles stay open.
    device->live = device->stored;
    return {};
}

Outcome Model::storePara(std::int32_t handle)
{
    Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    // The file is written as a whole, so the other devices go in with their stored settings. If
    // devices 0 and 1 both have unsaved changes, storing through a handle of device 0 writes only
    // those of device 0.
    AllSettings stored;
    for (const Device &each : m_devices)
        stored.push_back(&each == device ? device->live : each.stored);
    std::string why;
    // Without a persist callback the store still succeeds, but lasts only as long as this Model.
    if (m_memory.persist && !m_memory.persist(stored, why))
        return {StoreFailed, why};
    // Comes after the write, so a failed store leaves resetDevice returning to the earlier stored
    // settings.
    device->stored = device->live;
    return {};
}

Outcome Model::restoreDefault(std::int32_t handle)
{
    Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    // Only the live settings change: storePara is needed to keep the defaults, and resetDevice
    // before that undoes them.
    device->live = DeviceSettings(static_cast<std::size_t>(m_channelCount));
    return {};
}

Outcome Model::loadVoltage(std::int32_t handle, std::int32_t channel) const
{
    const Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    Outcome outcome = checkChannelNumber(*device, channel);
    if (outcome.result != Ok)
        return outcome;
    // The kvsim:: prefix is needed because this method hides the free function of the same name.
    // Channels count from 1 and the vector from 0, hence the subtraction.
    return {kvsim::loadVoltage(device->live[static_cast<std::size_t>(channel - 1)]), {}};
}

const Model::Device *Model::deviceFor(std::int32_t handle) const
{
    const auto found = m_openHandles.find(handle);
    // The index needs no check here, since openDevice enters only indexes within m_devices. The
    // pointer refers into that vector, so it must not be kept across a change of its size.
    return found == m_openHandles.end() ? nullptr : &m_devices[found->second];
}

Model::Device *Model::deviceFor(std::int32_t handle)
{
    // Reuses the const lookup. Casting const away is valid because this overload is called on a
    // Model that is not const.
    return const_cast<Device *>(static_cast<const Model *>(this)->deviceFor(handle));
}

Outcome Model::badHandle(std::int32_t handle) const
{
    return {BadHandle, "handle " + std::to_string(handle) + " is not open"};
}

Outcome Model::checkChannelNumber(const Device &device, std::int32_t channel) const
{
    // With 4 channels, 1 to 4 pass and 0 and 5 are refused; callers rely on this before indexing
    // with channel - 1.
    if (!inRange(channel, 1, static_cast<std::int32_t>(device.live.size())))
        return {BadChannel, "channel " + std::to_string(channel) + " not in " +
                                rangeText(1, static_cast<std::int32_t>(device.live.size()))};
    return {};
}

// "change" receives the live settings themselves, not a copy, and nothing is rolled back, so it
// has to finish its checks before it assigns. Its Outcome is returned to the caller as it is.
template <typename Change>
Outcome Model::changeChannel(std::int32_t handle, std::int32_t channel, Change change)
{
    Device *device = deviceFor(handle);
    if (device == nullptr)
        return badHandle(handle);
    Outcome outcome = checkChannelNumber(*device, channel);
    if (outcome.result != Ok)
        return outcome;
    return change(device->live[static_cast<std::size_t>(channel - 1)]);
}

}
