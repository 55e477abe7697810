#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

// The folder browser of the program; tests replace it with a scripted choice.
using FolderChoiceHandler = std::function<std::optional<std::string>(
    QWidget* parent, const std::string& title, const std::string& start)>;

// Replaces the browser (an empty handler restores the real one); returns the old handler.
FolderChoiceHandler SetFolderChoiceHandler(FolderChoiceHandler handler);

// The folder the user chose, ending with '/'; nothing when the browser was cancelled.
std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& start);
