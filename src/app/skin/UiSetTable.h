#pragma once

#include <QColor>
#include <array>
#include <cstddef>
#include <cstdint>

// The compiled-in skin geometry: design size of the main window, default flags,
// colours (COLORREF, 0x00BBGGRR) and the skin buttons' positions. The record is
// packed so that every field keeps the offset the skin was designed with.
#pragma pack(push, 1)
struct UiRect32 {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

struct UiPoint32 {
    int32_t x;
    int32_t y;
};

struct UiSetTable {
    uint8_t flagGpsPanel;       // GPS panel, compass and settings file at start-up; buttons 1115 and 1124
    uint8_t flagMapDefault;     // [GoogleMap] Enable when the key is empty
    uint8_t flagGSensorButton;  // button 1114 is shown
    uint8_t flagGSensorDefault; // [GSensor] Enable when empty, and the graph element's first state
    uint8_t flagSlider;         // the position slider is shown; grid and list make room for it
    UiRect32 window;            // first placement and design size; the height follows the screen
    UiRect32 view;              // origin of the view in modes 1, 2, 4 and 5
    UiRect32 slider;            // height: the position slider's height
    UiRect32 unused53;
    UiRect32 grid; // the grid element's first rectangle
    UiRect32 unused85;
    UiRect32 unused101;
    UiRect32 map;   // where the map pane's first place starts
    UiRect32 graph; // height: the docked graph pane's height
    UiRect32 gpsPanel;
    UiRect32 compass;
    std::array<UiRect32, 3> unused181;
    uint32_t unusedColour229;
    uint32_t unusedColour233;
    uint32_t textColour;
    uint32_t unusedColour241;
    uint32_t gridHeaderText;
    uint32_t gridHeaderBackground;
    uint32_t unusedColour253;
    uint32_t unusedColour257;
    uint32_t progressBar;
    uint32_t progressBackground;
    uint32_t progressTextOnBackground;
    uint32_t progressTextOnBar;
    uint32_t lockedText;
    uint32_t lockedBackground;
    uint32_t damagedText;
    uint32_t damagedBackground;
    uint32_t panelBackground;
    uint32_t graphBackground;
    UiPoint32 minimizeButton;
    UiPoint32 exitButton;
    std::array<UiPoint32, 19> skinButtons; // buttons 1112 + i
    std::array<uint8_t, 3> unused469;
};
#pragma pack(pop)

static_assert(sizeof(UiSetTable) == 472, "the skin record keeps its designed size");
static_assert(offsetof(UiSetTable, window) == 0x05);
static_assert(offsetof(UiSetTable, view) == 0x15);
static_assert(offsetof(UiSetTable, grid) == 0x45);
static_assert(offsetof(UiSetTable, map) == 0x75);
static_assert(offsetof(UiSetTable, compass) == 0xA5);
static_assert(offsetof(UiSetTable, textColour) == 0xED);
static_assert(offsetof(UiSetTable, progressBar) == 0x105);
static_assert(offsetof(UiSetTable, graphBackground) == 0x129);
static_assert(offsetof(UiSetTable, minimizeButton) == 0x12D);
static_assert(offsetof(UiSetTable, skinButtons) == 0x13D);
static_assert(offsetof(UiSetTable, unused469) == 0x1D5);

// The skin as designed; every main window works on a copy of its own, since the
// start-up adapts some values to the screen and the GPS panel.
const UiSetTable& DefaultUiSetTable();

// A colour of the table (0x00BBGGRR).
QColor ColorOfColorRef(uint32_t colorRef);

// Video view size per view-size mode (0 … 5).
struct ViewSize {
    int32_t width;
    int32_t height;
};
inline constexpr std::array<ViewSize, 6> ViewSizeTable = {
    {{1280, 720}, {852, 320}, {640, 240}, {1280, 480}, {852, 320}, {640, 240}}};
// The row of a mode; modes outside 0 … 5 read row 2.
ViewSize ViewSizeOf(int mode);

// Widths of the recordings list's five columns: the current ones (computed by
// the layout), the defaults the list is created with, and the small widths the
// layout grows to the list's width.
struct ListColumnWidths {
    std::array<int32_t, 5> current;
    std::array<int32_t, 5> defaults;
    std::array<int32_t, 5> small;
};
inline constexpr ListColumnWidths kDefaultListColumnWidths = {
    {0, 0, 0, 0, 0}, {180, 80, 172, 120, 120}, {60, 50, 130, 70, 70}};
static_assert(sizeof(ListColumnWidths) == 15 * sizeof(int32_t));
