#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

// The file and folder dialogs of the program: the desktop's own where the desktop
// offers one (through Qt's platform theme: the portal's, or GTK's), else Qt's own
// dialog, made wide enough for its columns.

// Call before the application object is made: where the user chose no platform
// theme and the desktop's theme has no dialogs of its own, Qt asks the desktop
// portal, which falls back to the theme's dialogs when no portal answers.
void PrepareDesktopDialogs();

// The folder browser of the program; tests replace it with a scripted choice.
using FolderChoiceHandler = std::function<std::optional<std::string>(
    QWidget* parent, const std::string& title, const std::string& start)>;

// Replaces the browser (an empty handler restores the real one); returns the old handler.
FolderChoiceHandler SetFolderChoiceHandler(FolderChoiceHandler handler);

// The folder the user chose, ending with '/'; nothing when the browser was cancelled.
std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& start);

// An existing file the user chose; nothing when the dialog was cancelled. `filter`
// is in Qt's form ("Files (*.avi)"), empty for every file.
std::optional<std::string> ChooseFileToOpen(QWidget* parent, const std::string& title,
                                            const std::string& filter = std::string());

// The file to write that the user chose, starting from `proposed`; nothing when
// the dialog was cancelled. The caller asks about replacing an existing file.
std::optional<std::string> ChooseFileToSave(QWidget* parent, const std::string& proposed,
                                            const std::string& filter);
