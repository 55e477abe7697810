#pragma once

#include <functional>
#include <string>

// A message for the user from a card job's thread (e.g. the full disk of an
// export). The application installs the box that shows it; the call blocks the
// job until the box is closed. Without one the text goes to the debug output.
using JobMessageBoxCallback = std::function<void(const std::string& text)>;

// Replaces the installed box; an empty callback removes it.
void SetJobMessageBox(JobMessageBoxCallback callback);
void ShowJobMessageBox(const std::string& text);
