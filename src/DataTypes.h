#pragma once

// The program's drive-settings record: the record types the driver library
// reads, and the one instance the drive-setting handlers fill.

#include "ChannelRecord.h"

// The one record of the program: zero at start, never cleared, and shared by
// all channels, so each drive-setting handler overwrites only its own section.
extern TChannelParams ChannelParams;
