#pragma once

// Start-up work moved out of the way of the first window, without changing
// what the window shows (bench/README.md has the measurements).

#include <QFont>

#include <thread>

// Fontconfig reads its configuration (dozens of XML files) and its font
// caches when a font is first needed, which is the form's first line edit.
// On Linux this starts that work on a second thread while the main thread
// connects to the display; finish() waits for it.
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

// The form sets its own font only after its controls exist, so every line
// edit would first lay out its text in the system font (a fontconfig
// fallback search and a second font face) and then again in the form font.
// While one of these lives the form font is the application font; the system
// font comes back afterwards for message boxes and menus.
class FormFontWhileBuilding
{
public:
    FormFontWhileBuilding();
    ~FormFontWhileBuilding();
    FormFontWhileBuilding(const FormFontWhileBuilding &) = delete;
    FormFontWhileBuilding &operator=(const FormFontWhileBuilding &) = delete;

private:
    QFont m_systemFont;
};
