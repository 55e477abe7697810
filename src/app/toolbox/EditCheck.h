#pragma once

#include <functional>

class QLineEdit;

// Runs a check of an edit's text when the edit loses the focus (on the whole text,
// whatever is selected), after each key the user releases in it except Backspace
// and, when `passClipboardKeys`, Ctrl+C and Ctrl+X (a paste is checked once it has
// landed), and when text arrives without a key (a drop, the context menu, an input
// method). A key whose check fails goes no further; the check itself puts its
// corrected text into the edit and tells the user.
using EditCheckFn = std::function<bool(QLineEdit& edit)>;
void InstallEditCheck(QLineEdit* edit, EditCheckFn check, bool passClipboardKeys);

// The number rule of the setting list's raw values: 0.50 to 2.00, at most 4 characters.
bool CheckRawLevelText(QLineEdit& edit);
// The text rule of the setting list's text row: at most 8 characters.
bool CheckSettingText(QLineEdit& edit);
// The threshold rule of the crash-level rows: a positive number of at most 4 characters.
bool CheckThresholdText(QLineEdit& edit);
