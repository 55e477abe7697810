#pragma once

#include <functional>
#include <string>

// A message for the user from a card job's thread (e.g. the full disk of an
// export). The application installs the box that shows it, and that box may
// block (it runs on the GUI thread) until the user closes it. The job never
// waits for it: the box is shown from a thread of its own, one box after the
// other, so that a GUI thread waiting for the job cannot freeze on the box.
// Without a box the text goes to the debug output.
using JobMessageBoxCallback = std::function<void(const std::string& text)>;

// Waits for the boxes already asked for, then replaces the installed box; an
// empty callback removes it.
void SetJobMessageBox(JobMessageBoxCallback callback);
// Hands the text to the installed box and returns at once.
void ShowJobMessageBox(const std::string& text);
// Returns once every box asked for so far has been closed.
void WaitForJobMessageBoxes();
