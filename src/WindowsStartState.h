#pragma once

// The state the first window starts in. On Windows whoever starts a program
// can ask for one: a shortcut's "Run: Maximized", `start /min`, or any caller
// of CreateProcess, through the STARTUPINFO's show command. Windows applies it
// to a process's first ShowWindow; Qt's first show does not pass it on, so
// the program reads it itself. Other systems have no such request.

#include <optional>

class QWidget;

enum class StartState {
    Normal,
    Maximized,
    // Minimised without being activated: only a taskbar button shows.
    Minimized,
};

// The state a Windows show command asks for: SW_SHOWMAXIMIZED maximised;
// SW_SHOWMINNOACTIVE, SW_MINIMIZE and SW_SHOWMINIMIZED minimised (the last
// would also activate the minimised window, which Qt's first show of a
// minimised window does not); any other command, or none, normal.
StartState startStateFor(std::optional<int> showCommand);

// The show command this process was started with, if its starter gave one.
std::optional<int> startupShowCommand();

// Shows the window for the first time in the given state.
void showInStartState(QWidget &window, StartState state);
