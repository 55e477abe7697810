#pragma once

#include <QRect>
#include <string>
#include <vector>

// One display device: a screen of the desktop.
struct VideoAdapter {
    std::string name;
    QRect geometry;
};

// Fills the module-wide list of display devices from the application's screens
// and traces each; does nothing when the list is filled already or there is no
// GUI application. Call on the GUI thread.
void EnumVideoAdapters();
int GetVideoAdapterCount();
