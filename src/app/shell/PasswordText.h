#pragma once

#include <string>

class QWidget;

// The rule for card password texts: letters, digits and "-", ".", "@", "_" only.
// A text that breaks it is refused with string 185; an empty text passes.
bool IsValidPasswordText(const std::string& text);
bool CheckPasswordText(const std::string& text, QWidget* parent);
