#include "UiSetTable.h"

namespace {

constexpr UiSetTable kDefaultUiSet = {
    1,
    0,
    1,
    1,
    1,
    {0, 0, 936, 752},
    {8, 38, 848, 480},
    {0, 0, 0, 11},
    {9, 498, 845, 20},
    {8, 526, 200, 100},
    {8, 592, 848, 58},
    {0, 0, 0, 0},
    {800, 8, 320, 240},
    {8, 526, 848, 54},
    {170, 12, 36, 24},
    {658, 12, 36, 24},
    {},
    0x3F1B16,
    0xFFFFFF,
    0x000000,
    0xFFFFFF,
    0xFFFFFF,
    0x808080,
    0xC0C0C0,
    0x000000,
    0xFF1B16,
    0xFFFFFF,
    0x000000,
    0xFFFFFF,
    0x000000,
    0xCCFFFF,
    0x000000,
    0xCCCCFF,
    0x000000,
    0x281414,
    {850, 1},
    {876, 1},
    {{{154, 720},
      {744, 720},
      {792, 720},
      {816, 720},
      {896, 720},
      {872, 720},
      {848, 720},
      {710, 19},
      {710, 19},
      {768, 720},
      {720, 720},
      {0, 0},
      {0, 0},
      {0, 0},
      {0, 0},
      {0, 0},
      {0, 0},
      {0, 0},
      {0, 0}}},
    {0, 0, 0},
};

} // namespace

const UiSetTable& DefaultUiSetTable() {
    return kDefaultUiSet;
}

ViewSize ViewSizeOf(int mode) {
    return mode >= 0 && mode < static_cast<int>(ViewSizeTable.size())
               ? ViewSizeTable[static_cast<size_t>(mode)]
               : ViewSizeTable[2];
}

QColor ColorOfColorRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}
