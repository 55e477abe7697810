#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// Every message box of the program goes through here, named by the string id of
// its text, so that tests can record the boxes and script the answers.
enum class PromptIcon { Information, Warning, Stop, Question };
enum class PromptAnswer { Ok, Yes, No };
// A window's own box is captioned "Warning" (string 147); the program's boxes
// carry the program's name.
enum class PromptCaption { Warning, Program };

struct PromptRequest {
    uint32_t stringId = 0;
    std::string text;
    PromptIcon icon = PromptIcon::Warning;
    PromptCaption caption = PromptCaption::Warning;
    bool question = false; // Yes and No, No the default
    QWidget* parent = nullptr;
};

using PromptHandler = std::function<PromptAnswer(const PromptRequest&)>;

// Replaces the boxes (an empty handler restores the real ones); returns the old handler.
PromptHandler SetPromptHandler(PromptHandler handler);

// Shows the text of `stringId` (or `text` when it is given, e.g. a formatted one) with OK.
void ShowPrompt(QWidget* parent, uint32_t stringId, PromptIcon icon,
                PromptCaption caption = PromptCaption::Warning, const std::string& text = {});
// Asks a Yes/No question whose default is No; true for Yes.
bool AskPrompt(QWidget* parent, uint32_t stringId, PromptCaption caption = PromptCaption::Warning,
               const std::string& text = {}, PromptIcon icon = PromptIcon::Question);

// The program's name, used as the caption of its own boxes.
std::string ProgramName();
