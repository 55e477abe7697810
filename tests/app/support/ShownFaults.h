#pragma once

#include <string>
#include <vector>

class QWidget;

// What a picture of a window must not show, each fault named: a visible text
// that is empty or wider than its box, and a control of the window that lies
// partly or wholly outside it.
std::vector<std::string> EmptyOrClippedTexts(QWidget& window);
std::vector<std::string> ControlsOutside(QWidget& window);
// Both.
std::vector<std::string> ShownFaults(QWidget& window);
