#pragma once

// The widget application of a test program, made on first use: headless unless
// the caller chose a platform, with the web engine prepared so that map tests
// can make their views.
void EnsureWidgetApplication();

// A first base or member of a test fixture whose widgets are members.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() { EnsureWidgetApplication(); }
};
