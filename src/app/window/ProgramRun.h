#pragma once

// The program's run: the main window from start-up to its end, which a close,
// Escape, the exit button or SIGTERM / SIGINT brings.
void RunProgramWindow();
