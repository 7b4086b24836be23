/*
 * Defines the shared drive-settings record, with every field starting at zero.
 */
#include "DataTypes.h"

TChannelParams ChannelParams{};
