/*
 * Records the driver calls a test provokes and answers them from values the test set beforehand.
 * Each exported function passes its own name and arguments to record(), which stores the call and
 * looks up the result under that name. The log, the results and the serial bytes are shared by the
 * whole process, so they carry over between tests until reset() clears them.
 */
#include "FakeDriver.h"

#include <QHash>

#include <algorithm>
#include <cstring>

#include "Dllinterface.h"

namespace {

QList<DriverCall> recordedCalls;
QHash<QString, std::int32_t> results;
QByteArray serialBytes;

std::int32_t record(const char *function, QList<std::int32_t> arguments, const TChannelParams *params = nullptr)
{
    DriverCall call{QString::fromLatin1(function), std::move(arguments), params, std::nullopt, {}};
    // The contents are copied as well as the address, because the caller may change or release its
    // record before the test looks at the call.
    if (params)
        call.record = *params;
    recordedCalls.append(call);
    // A function without a chosen result answers 0.
    return results.value(call.function, 0);
}

} // namespace

namespace FakeDriver {

void reset()
{
    recordedCalls.clear();
    results.clear();
    serialBytes.clear();
}

// The reference is to the live list: later calls appear in it, and reset() empties it.
const QList<DriverCall> &calls() { return recordedCalls; }

QStringList functionNames()
{
    QStringList names;
    for (const DriverCall &call : recordedCalls)
        names.append(call.function);
    return names;
}

// The name must match the exported function exactly, as in "KVUSB_LEDDriverSetMode"; setting it
// again replaces the earlier result.
void setResult(const QString &function, std::int32_t result) { results.insert(function, result); }

void setSerialBytes(const QByteArray &bytes) { serialBytes = bytes; }

} // namespace FakeDriver

extern "C" {

std::int32_t KVUSB_CALL KVUSB_LEDDriverInitDevices(void) { return record(__func__, {}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverOpenDevice(std::int32_t deviceIndex) { return record(__func__, {deviceIndex}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverCloseDevice(std::int32_t handle) { return record(__func__, {handle}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverSerialNumber(std::int32_t handle, char *buffer, std::int32_t bufferSize)
{
    // Copied before the memcpy below overwrites the buffer, which must hold bufferSize readable
    // bytes.
    const QByteArray before(buffer, bufferSize);
    const std::int32_t result = record(__func__, {handle, bufferSize});
    // Relies on record() having just appended this call as the last one.
    recordedCalls.last().bufferBefore = before;
    // With 20 bytes set and a buffer of 16, 16 are copied; with fewer bytes than the buffer holds,
    // the rest keeps its old contents, and no terminator is added.
    std::memcpy(buffer, serialBytes.constData(), std::min<std::size_t>(serialBytes.size(), bufferSize));
    return result;
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceChannels(std::int32_t handle) { return record(__func__, {handle}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverDeviceModuleType(std::int32_t handle) { return record(__func__, {handle}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetMode(std::int32_t handle, std::int32_t channel, std::int32_t mode)
{
    return record(__func__, {handle, channel, mode});
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalPara(std::int32_t handle, std::int32_t channel,
                                                     const TChannelParams *params)
{
    // The record travels apart from the numbers, so the call's arguments hold just the handle and
    // the channel.
    return record(__func__, {handle, channel}, params);
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetNormalCurrent(std::int32_t handle, std::int32_t channel,
                                                        std::int32_t current)
{
    return record(__func__, {handle, channel, current});
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetStrobePara(std::int32_t handle, std::int32_t channel,
                                                     const TChannelParams *params)
{
    return record(__func__, {handle, channel}, params);
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverSetTriggerPara(std::int32_t handle, std::int32_t channel,
                                                      const TChannelParams *params)
{
    return record(__func__, {handle, channel}, params);
}

std::int32_t KVUSB_CALL KVUSB_LEDDriverResetDevice(std::int32_t handle) { return record(__func__, {handle}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverStorePara(std::int32_t handle) { return record(__func__, {handle}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverRestoreDefault(std::int32_t handle) { return record(__func__, {handle}); }

std::int32_t KVUSB_CALL KVUSB_LEDDriverGetLoadVoltage(std::int32_t handle, std::int32_t channel)
{
    return record(__func__, {handle, channel});
}
}
