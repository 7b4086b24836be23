#pragma once

// A recording stand-in for the driver library: it keeps every call with its
// arguments and answers with results the test chose.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "ChannelRecord.h"

struct DriverCall
{
    QString function;
    QList<std::int32_t> arguments;
    // For the record functions: the address passed and the 2072 bytes it held
    // at the moment of the call.
    const void *recordAddress = nullptr;
    std::optional<TChannelParams> record;
    // For the serial number: the buffer's bytes as the program handed it over.
    QByteArray bufferBefore;
};

namespace FakeDriver {

void reset();
const QList<DriverCall> &calls();
QStringList functionNames();

// The result every later call of the function returns (0 until set).
void setResult(const QString &function, std::int32_t result);
// The bytes the serial number call copies into the buffer, cut at its size.
void setSerialBytes(const QByteArray &bytes);
// What every later call of the function does before it answers, on the
// calling thread: a slow library's sleep, say, or input made while it runs.
void setWhileCalled(const QString &function, std::function<void()> action);

} // namespace FakeDriver
