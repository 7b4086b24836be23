#pragma once

// The drive-settings record shared byte for byte with the driver library,
// as the library's C header declares it. Every field is a little-endian
// signed 32-bit integer, naturally aligned, with no padding; the
// static_asserts below keep the layout from drifting.

#include <cstddef>
#include <cstdint>

#include "Korvane_LEDDriver_SDK.h"

constexpr int ProfileStepCount = KVUSB_PROFILE_STEPS;

static_assert(sizeof(TProfileStep) == 8, "a profile step is 8 bytes");
static_assert(offsetof(TProfileStep, Current) == 0, "step current at 0");
static_assert(offsetof(TProfileStep, Duration) == 4, "step duration at 4");

static_assert(sizeof(TChannelParams) == 2072, "the record is 2072 bytes");
static_assert(offsetof(TChannelParams, NormalCurrentMax) == 0, "normal max at 0");
static_assert(offsetof(TChannelParams, NormalCurrentSet) == 4, "normal set at 4");
static_assert(offsetof(TChannelParams, StrobeCurrentMax) == 8, "strobe max at 8");
static_assert(offsetof(TChannelParams, StrobeRepeatCount) == 12, "repeat count at 12");
static_assert(offsetof(TChannelParams, StrobeProfile) == 16, "strobe profile at 16");
static_assert(offsetof(TChannelParams, TriggerCurrentMax) == 1040, "trigger max at 1040");
static_assert(offsetof(TChannelParams, TriggerPolarity) == 1044, "polarity at 1044");
static_assert(offsetof(TChannelParams, TriggerProfile) == 1048, "trigger profile at 1048");
