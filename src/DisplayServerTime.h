#pragma once

// The display server's clock, in the milliseconds its input events are
// stamped with (QInputEvent::timestamp() on X11, a message's time on
// Windows), which wrap around at 2^32.

#include <QtGlobal>

#include <optional>

// The display server's time now; nothing on a platform without one that
// input is stamped with (Wayland, offscreen) or when the server cannot be
// asked. On X11 a round trip to the server (a fraction of a millisecond),
// on Windows a clock read.
std::optional<quint32> displayServerTimeNow();
