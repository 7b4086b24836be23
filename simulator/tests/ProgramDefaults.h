#pragma once

// The record LedPanel sends with its fields' initial texts and its built-in
// strobe and trigger steps, each profile ended by a 0/0 step.

#include "ChannelRecord.h"

inline TChannelParams programDefaults()
{
    TChannelParams record{};
    record.NormalCurrentMax = 1000;
    record.NormalCurrentSet = 10;
    record.StrobeCurrentMax = 3500;
    record.StrobeRepeatCount = 1;
    record.StrobeProfile[0] = {200, 500000};
    record.StrobeProfile[1] = {5, 500000};
    record.TriggerCurrentMax = 3500;
    record.TriggerPolarity = 1;
    record.TriggerProfile[0] = {100, 200};
    record.TriggerProfile[1] = {50, 2000};
    return record;
}
