#pragma once

// The driver library's exported functions, all bound when the program
// starts. The maker's library and the bundled simulator export the same 15
// C names, declared in the C header Korvane_LEDDriver_SDK.h with the record
// three of them read; the program calls them through the pointers of
// DriverBinding.h. How a call is made and what it reports is DriverCall.h's
// (kvusb::call). Every result is returned raw: the program never treats one
// as a failure.

#include "ChannelRecord.h"
#include "DriverBinding.h"
#include "Korvane_LEDDriver_SDK.h"
