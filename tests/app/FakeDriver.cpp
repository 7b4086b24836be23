#include "FakeDriver.h"

#include <QHash>

#include <algorithm>
#include <cstring>

#include "Dllinterface.h"

namespace {

QList<DriverCall> recordedCalls;
QHash<QString, std::int32_t> results;
QByteArray serialBytes;
QHash<QString, std::function<void()>> whileCalled;

// What the fake keeps of an argument: a number in order among the call's
// arguments; of a record, its address and the bytes it holds.
void keep(DriverCall &call, std::int32_t value) { call.arguments.append(value); }

void keep(DriverCall &call, const TChannelParams *params)
{
    call.recordAddress = params;
    if (params)
        call.record = *params;
}

// One call of the function named: kept with its arguments, answered with the
// result the test chose.
struct Recorded
{
    const char *function;

    template <typename... Args>
    std::int32_t operator()(Args... args) const
    {
        DriverCall call{QString::fromLatin1(function), {}, nullptr, std::nullopt, {}};
        (keep(call, args), ...);
        recordedCalls.append(call);
        if (const auto action = whileCalled.constFind(call.function); action != whileCalled.constEnd())
            (*action)();
        return results.value(call.function, 0);
    }

    // The serial number call also keeps the buffer's bytes as handed over,
    // and fills it with the bytes the test chose, cut at its size.
    std::int32_t operator()(std::int32_t handle, char *buffer, std::int32_t bufferSize) const
    {
        const QByteArray before(buffer, bufferSize);
        const std::int32_t result = (*this)(handle, bufferSize);
        recordedCalls.last().bufferBefore = before;
        std::memcpy(buffer, serialBytes.constData(), std::min<std::size_t>(serialBytes.size(), bufferSize));
        return result;
    }
};

} // namespace

namespace FakeDriver {

void reset()
{
    recordedCalls.clear();
    results.clear();
    serialBytes.clear();
    whileCalled.clear();
}

const QList<DriverCall> &calls() { return recordedCalls; }

QStringList functionNames()
{
    QStringList names;
    for (const DriverCall &call : recordedCalls)
        names.append(call.function);
    return names;
}

void setResult(const QString &function, std::int32_t result) { results.insert(function, result); }

void setSerialBytes(const QByteArray &bytes) { serialBytes = bytes; }

void setWhileCalled(const QString &function, std::function<void()> action)
{
    whileCalled.insert(function, std::move(action));
}

} // namespace FakeDriver

// Every function of the table (DriverFunctions.h) records its call; SetMode's
// body, for one, is: return Recorded{"KVUSB_LEDDriverSetMode"}(handle, channel, mode);
extern "C" {
#define FAKE_FUNCTION(name, bytes, parameters, arguments)                                                            \
    std::int32_t KVUSB_CALL name parameters { return Recorded{#name} arguments; }
KVUSB_DRIVER_FUNCTIONS(FAKE_FUNCTION)
#undef FAKE_FUNCTION
}
