#pragma once

// Start-up work moved out of the way of the first window, without changing
// what the window shows, and the marks the start-up benchmark reads
// (bench/README.md has the measurements).

#include <thread>

// True where Qt, started with these arguments in this environment, takes its
// xcb platform plugin without trying another: DISPLAY is set, no -platform
// argument or plugin folder of one's own is given, and QT_QPA_PLATFORM says
// xcb or, unset, leaves the choice to Qt, which prefers Wayland when
// WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says wayland.
bool qtChoosesXcb(int argc, char **argv);

// Where qtChoosesXcb (Linux), loads Qt's xcb platform plugin and the
// libraries it needs now, before FontconfigWarmUp starts its thread: the
// loader maps and relocates them in a single-threaded process, where its
// page-protection changes need no other core to flush its TLB. QApplication
// then finds the plugin loaded. Elsewhere, and on any other platform, it does
// nothing.
void loadXcbPluginEarly(int argc, char **argv);

// Fontconfig reads its configuration (dozens of XML files) and its font
// caches when a font is first needed, which is the form's first line edit.
// On Linux this starts that work on a second thread while the main thread
// connects to the display; finish() waits for it. Elsewhere it does nothing.
class FontconfigWarmUp
{
public:
    FontconfigWarmUp();
    ~FontconfigWarmUp();
    FontconfigWarmUp(const FontconfigWarmUp &) = delete;
    FontconfigWarmUp &operator=(const FontconfigWarmUp &) = delete;

    // Called before the first font is used, so that the two threads never
    // race to load the configuration.
    void finish();

private:
    std::thread m_thread;
};

// With LEDPANEL_STARTUP_MARKS naming a file (Linux), each call appends
// "<phase> <CLOCK_MONOTONIC nanoseconds>" to it, so that the benchmark can
// split the time to the first window into phases. Without it, the first call
// reads the variable and every call does nothing more.
void markStartupPhase(const char *phase);

// Marks `phase` when the application next delivers a FontChange event: the
// form's own font being set, the first thing after its controls are built.
// Does nothing while marks are off.
void markStartupPhaseAtNextFontChange(const char *phase);
