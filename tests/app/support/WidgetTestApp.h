#pragma once

// The widget application of a test program, made on first use: headless unless
// the caller chose a platform, with the web engine prepared so that map tests
// can make their views.
void EnsureWidgetApplication();

// A first base or member of a test fixture whose widgets are members.
// The same on one 1280 x 1024 screen, so that the main window starts in its large
// view; the screen can only be chosen while no application exists yet.
void EnsureWidgetApplicationOnLargeScreen();

struct WidgetApplicationFirst {
    WidgetApplicationFirst() { EnsureWidgetApplication(); }
};
