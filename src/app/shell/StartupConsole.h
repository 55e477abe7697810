#pragma once

// Whether the program can show windows at all: a display named by DISPLAY or
// WAYLAND_DISPLAY, or a platform the user chose with QT_QPA_PLATFORM.
bool HasGraphicalSession();

// Says in one line, in the user's language, that the program needs a graphical
// session and how to run it under a virtual display, and ends the process with 1.
[[noreturn]] void ExitWithoutGraphicalSession(const char* program);

// Qt's and the web engine's messages reach standard error as warnings and errors;
// their debug and information chatter only with TBK_DEBUG. Until StartupDone, a
// fatal error means that no display could be reached: the program ends as
// ExitWithoutGraphicalSession says, and the display plugin's own complaints are
// left out.
void InstallConsoleFilter(const char* program);
void StartupDone();
