#pragma once

// Start-up work moved out of the way of the first window, without changing
// what the window shows (bench/README.md has the measurements).

#include <thread>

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
