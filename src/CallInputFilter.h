#pragma once

// Clicks and key presses made while a driver call held the window are
// dropped, not delivered once it returns: the window cannot answer during a
// slow call, and a user who clicks Store Para again meanwhile must not store
// twice. After a call that took more than a few milliseconds, the display
// server's time at its end is noted (DisplayServerTime.h); mouse presses,
// their releases and double-clicks, and key presses stamped between the
// call's start and that time are then dropped, wherever the event loop
// that delivers them runs, the failure box's included. Each dropped press
// counts as one click, and the call log notes them once they are known:
//   3 clicks made during StorePara (3.0 s) were dropped
// Repaints, moves, the window manager's close button, key releases and
// whatever input comes after the call are left alone. On X11 and Windows;
// elsewhere (Wayland, offscreen) input is delivered as it comes.

#include <chrono>

// Installs the filter on the application; once, after QApplication exists.
void installCallInputFilter();

// Called right after a driver call returned, before anything can run an
// event loop. A fast call costs nothing more than this function's test.
void noteDriverCallEnd(const char *functionName, std::chrono::microseconds duration);
