#include "WindowsStartState.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The show commands of winuser.h that ask for a state other than normal,
// spelt out so that the rule reads the same on every system.
constexpr int ShowMinimized = 2;
constexpr int ShowMaximized = 3;
constexpr int Minimize = 6;
constexpr int ShowMinimizedWithoutActivation = 7;

#ifdef Q_OS_WIN
static_assert(ShowMinimized == SW_SHOWMINIMIZED && ShowMaximized == SW_SHOWMAXIMIZED && Minimize == SW_MINIMIZE
              && ShowMinimizedWithoutActivation == SW_SHOWMINNOACTIVE);
#endif

} // namespace

StartState startStateFor(std::optional<int> showCommand)
{
    switch (showCommand.value_or(-1)) {
    case ShowMaximized:
        return StartState::Maximized;
    case ShowMinimized:
    case Minimize:
    case ShowMinimizedWithoutActivation:
        return StartState::Minimized;
    default:
        return StartState::Normal;
    }
}

std::optional<int> startupShowCommand()
{
#ifdef Q_OS_WIN
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        return startup.wShowWindow;
#endif
    return std::nullopt;
}

void showInStartState(QWidget &window, StartState state)
{
    switch (state) {
    case StartState::Maximized:
        window.showMaximized();
        return;
    case StartState::Minimized:
        // Qt shows a window that starts minimised with SW_SHOWMINNOACTIVE.
        window.showMinimized();
        return;
    case StartState::Normal:
        window.show();
        return;
    }
}
