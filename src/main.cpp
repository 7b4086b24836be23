#include <QApplication>
#include <QByteArrayList>
#include <QFont>
#include <QLibraryInfo>
#include <QVersionNumber>

#ifdef Q_OS_LINUX
#include <dlfcn.h>

#include <algorithm>
#include <thread>
#endif

#include "Example.h"
#include "Platform.h"

namespace {

#ifdef Q_OS_LINUX

bool hasArgument(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Qt reads "--name" as "-name".
        if (argument == name || argument == QByteArray("-") + name)
            return true;
    }
    return false;
}

// The desktops for which Qt prefers its GTK platform theme plugin, as Qt
// names them from XDG_CURRENT_DESKTOP.
bool isGtkBasedDesktop()
{
    static const QByteArrayList gtkDesktops{"GNOME", "X-CINNAMON", "PANTHEON", "UNITY", "MATE", "XFCE", "LXDE"};
    const QByteArrayList names = qgetenv("XDG_CURRENT_DESKTOP").toUpper().split(':');
    return std::any_of(names.begin(), names.end(), [](const QByteArray &name) { return gtkDesktops.contains(name); });
}

// Up to Qt 6.4 the GTK theme plugin takes neither palette nor style from GTK;
// from 6.5 on it reads the GTK theme's colours, and skipping it would show.
bool gtkThemeLooksLikeBuiltIn() { return QLibraryInfo::version() < QVersionNumber(6, 5); }

// On GTK-based desktops Qt loads its GTK platform theme plugin, which starts
// GTK itself (display, settings, a GL probe) and about triples start-up time
// and memory. For this window it brings nothing visible: the style (Fusion),
// palette and form font are those of Qt's built-in GNOME theme, which Qt uses
// there whenever the plugin is not installed; the plugin's native file,
// colour and font dialogs are never opened here. So, unless the user chose a
// theme, the built-in one is named while the application object is made,
// with the desktop lookup that would still find the plugin switched off.
class BuiltInGnomeTheme
{
public:
    BuiltInGnomeTheme(int argc, char *argv[])
        : m_active(isGtkBasedDesktop() && gtkThemeLooksLikeBuiltIn()
                   && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME")
                   && !hasArgument(argc, argv, "-platformtheme"))
    {
        if (!m_active)
            return;
        QGuiApplication::setDesktopSettingsAware(false);
        qputenv("QT_QPA_PLATFORMTHEME", "gnome");
    }

    // Once the theme is chosen, desktop settings are read as before and the
    // environment is the one the program was given.
    void release()
    {
        if (!m_active)
            return;
        qunsetenv("QT_QPA_PLATFORMTHEME");
        QGuiApplication::setDesktopSettingsAware(true);
        m_active = false;
    }

private:
    bool m_active;
};

// The form sets its own font only after its controls exist, so every line
// edit would first lay out its text in the system font (a fontconfig
// fallback search and a second font face) and then again in the form font.
// With the form font as the application font while the form is built that
// work is skipped; the system font is put back for message boxes and menus.
class FormFontWhileBuilding
{
public:
    FormFontWhileBuilding() : m_systemFont(QApplication::font()) { QApplication::setFont(formFont()); }
    ~FormFontWhileBuilding() { QApplication::setFont(m_systemFont); }
    FormFontWhileBuilding(const FormFontWhileBuilding &) = delete;
    FormFontWhileBuilding &operator=(const FormFontWhileBuilding &) = delete;

private:
    QFont m_systemFont;
};

// Fontconfig reads its configuration (dozens of XML files) and its font
// caches when a font is first needed, which is the form's first line edit:
// about a third of the work before the window appears. A second thread
// does it while the main thread connects to the display and loads the
// platform plugin. The function is looked up, not linked: Qt's GUI library
// has loaded fontconfig already, and where it has not there is nothing to do.
class FontconfigWarmUp
{
public:
    FontconfigWarmUp()
    {
        if (const auto init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit")))
            m_thread = std::thread(init);
    }
    ~FontconfigWarmUp() { finish(); }
    FontconfigWarmUp(const FontconfigWarmUp &) = delete;
    FontconfigWarmUp &operator=(const FontconfigWarmUp &) = delete;

    // Called before the first font is used, so the configuration is never
    // loaded twice by the two threads racing for it.
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

#else

class FontconfigWarmUp
{
public:
    void finish() {}
};

class BuiltInGnomeTheme
{
public:
    BuiltInGnomeTheme(int, char *[]) {}
    void release() {}
};

class FormFontWhileBuilding
{
public:
    FormFontWhileBuilding() {}
};

#endif

TForm1 buildForm()
{
    [[maybe_unused]] const FormFontWhileBuilding fontWhileBuilding;
    return TForm1();
}

} // namespace

int main(int argc, char *argv[])
{
    // The theme's environment is set before, and restored after, the
    // fontconfig thread runs, which reads the environment too.
    BuiltInGnomeTheme theme(argc, argv);
    FontconfigWarmUp fontconfig;
    QApplication application(argc, argv);
    fontconfig.finish();
    theme.release();

    // Before the first window exists, which is when the desktop integration
    // reads the application's name.
    QCoreApplication::setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));

    TForm1 Form1 = buildForm();
    Form1.show();
    return application.exec();
}
