/*
 * Renders speed captions such as "X1/2" into small test pictures and checks them pixel by pixel.
 * Planar pictures mostly go through the handle functions, in the order create, set frame, set
 * caption, render, and a handle is not touched again after its render call. Other tests drive
 * COverlayController itself, where Prepare has to follow the settings: it renders the caption, and
 * DrawPlanar or DrawPacked then puts it into a frame. The checks rely on caption colours that
 * differ from the fill of the picture, so a pixel's value tells what was drawn there.
 */
#include "video/COverlayController.h"

#include "HeadlessGuiApp.h"
#include "PlanarPictureForTests.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// In Y, U, V order. The luma values 250 and 10 differ from the 100 the pictures start with, so
// luma alone tells glyph, outline and untouched pixels apart.
const PixelColor kFore{250, 60, 70};
const PixelColor kBack{10, 90, 110};

struct CaptionBox {
    int32_t x, y, width, height;
    bool Contains(int32_t px, int32_t py) const {
        // The right and bottom edges are exclusive: a box at x 30 with width 10 covers 30 to 39.
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

bool DrawCaption(PlanarPictureForTests& picture, const std::string& text, int32_t x, int32_t y, bool outline,
                 bool rotate, int32_t preset) {
    COverlayController* handle = nullptr;
    if (!Overlay_Create(&handle)) {
        return false;
    }
    // The frame size comes from the picture itself; a frame wider than the picture's lines makes
    // the render call return false.
    Overlay_SetFrame(handle, picture.width, picture.height, 16, kOverlayYUV422);
    Overlay_SetCaption(handle, text, kFore, x, y, outline, kBack, rotate);
    return Overlay_RenderPlanar(handle, picture.Frame(), preset);
}

// The caption's size as the overlay renders it.
std::pair<int32_t, int32_t> CaptionSize(const std::string& text, int32_t preset) {
    COverlayController controller;
    controller.SetFormat(kOverlayYUV422);
    controller.SetText(text, false, false);
    // The size is known only after Prepare has rendered the text. EXPECT is used because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(controller.Prepare(preset));
    return {controller.TextWidth(), controller.TextHeight()};
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }
};

} // namespace

TEST_F(OverlayTest, CaptionHeightIsTheCellHeightOfEachPreset) {
    // Preset 9 lies outside the 0 to 4 listed before it and gets the height of preset 0.
    const std::vector<std::pair<int32_t, int32_t>> presets = {{0, 16}, {1, 20}, {2, 70},
                                                              {3, 18}, {4, 35}, {9, 16}};
    for (const auto& [preset, height] : presets) {
        const auto [w, h] = CaptionSize("X1/2", preset);
        EXPECT_EQ(h, height) << "preset " << preset;
        EXPECT_GT(w, 0) << "preset " << preset;
    }
    // The preset's width is the average character width: the wide presets give wide captions.
    EXPECT_GT(CaptionSize("X1/2", 2).first, CaptionSize("X1/2", 0).first);
    // The text has four characters, so at more than 7 pixels each the caption is wider than 28.
    EXPECT_GT(CaptionSize("X1/2", 0).first, 4 * 7);
}

// Glyph pixels get the caption colour, the background pixels touching them (within
// the caption box) the outline colour, nothing outside the box changes, and each
// chroma sample takes U from its even pixel and V from its odd pixel.
TEST_F(OverlayTest, CaptionPixelsLandInTheBoxInBothChromaLayouts) {
    struct Case {
        int32_t width, height;
        ChromaRows rows;
        int32_t x, y;
        int32_t lumaPadding;
    };
    // The cases mix even and odd sizes and positions, padded and unpadded lines, and both chroma
    // layouts. In the last one only 240 - 223 = 17 rows are left for a caption 20 rows high, so it
    // is cut at the bottom.
    const std::vector<Case> cases = {
        {200, 100, ChromaRows::kEveryRow, 30, 20, 32},   {200, 100, ChromaRows::kEverySecondRow, 31, 21, 0},
        {121, 61, ChromaRows::kEveryRow, 45, 13, 0},     {121, 61, ChromaRows::kEverySecondRow, 67, 29, 16},
        {720, 240, ChromaRows::kEveryRow, 430, 223, 32},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(::testing::Message() << tc.width << "x" << tc.height << " at " << tc.x << "," << tc.y);
        PlanarPictureForTests picture(tc.width, tc.height, tc.rows, tc.lumaPadding);
        // Kept so that chroma samples the caption does not touch can be compared with their old
        // values.
        const PlanarPictureForTests before = picture;
        const auto [tw, th] = CaptionSize("X1/2", 1);
        ASSERT_TRUE(DrawCaption(picture, "X1/2", tc.x, tc.y, true, false, 1));
        // The part of the caption that is inside the picture; what would go past the right or
        // bottom edge is cut off.
        const CaptionBox box{tc.x, tc.y, std::min(tw, tc.width - tc.x), std::min(th, tc.height - tc.y)};

        // All glyph pixels are collected before any outline pixel is judged, because a pixel's
        // neighbours to the right and below come later in the scan.
        std::set<std::pair<int32_t, int32_t>> glyph;
        for (int32_t py = 0; py < tc.height; ++py) {
            for (int32_t px = 0; px < tc.width; ++px) {
                const uint8_t value = picture.Y(px, py);
                if (!box.Contains(px, py)) {
                    ASSERT_EQ(value, 100) << px << "," << py;
                } else if (value == kFore[0]) {
                    glyph.insert({px, py});
                } else {
                    ASSERT_TRUE(value == 100 || value == kBack[0]) << px << "," << py;
                }
            }
        }
        ASSERT_FALSE(glyph.empty());

        // Looks at all eight neighbours, diagonals included. Glyph pixels cut off at the picture's
        // edge do not count, so they cause no outline inside it.
        auto touchesGlyph = [&](int32_t px, int32_t py) {
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if (box.Contains(px + dx, py + dy) && glyph.count({px + dx, py + dy}) != 0) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (int32_t py = box.y; py < box.y + box.height; ++py) {
            for (int32_t px = box.x; px < box.x + box.width; ++px) {
                if (glyph.count({px, py}) == 0) {
                    // Checked in both directions: an outline pixel needs a glyph neighbour, and a
                    // pixel with a glyph neighbour must be outlined.
                    EXPECT_EQ(picture.Y(px, py) == kBack[0], touchesGlyph(px, py)) << px << "," << py;
                }
            }
        }

        // Each chroma sample: the values its even (U) or odd (V) pixels were written with.
        const int32_t chromaLines = tc.rows == ChromaRows::kEverySecondRow ? (tc.height + 1) / 2 : tc.height;
        // In the layout with a chroma line for every second row, one sample serves two picture
        // rows. The line count rounds up: 61 rows give 31 lines, and the last of them covers a
        // single row.
        const int32_t linesPerSample = tc.rows == ChromaRows::kEverySecondRow ? 2 : 1;
        for (int32_t cy = 0; cy < chromaLines; ++cy) {
            for (int32_t cx = 0; cx < (tc.width + 1) / 2; ++cx) {
                for (int plane = 1; plane <= 2; ++plane) {
                    // Plane 1 (U) belongs to the even pixel of a pair and plane 2 (V) to the odd
                    // one.
                    const int32_t px = 2 * cx + (plane - 1);
                    // A set, because the two rows that share a sample can differ, one glyph and
                    // one outline. Either colour is then accepted, as the test does not fix which
                    // row wins.
                    std::set<uint8_t> written;
                    for (int32_t py = cy * linesPerSample; py < (cy + 1) * linesPerSample && py < tc.height;
                         ++py) {
                        // In a picture 121 pixels wide the last sample, number 60, has pixel 120
                        // for U but no pixel 121 for V, so its V value must stay as it was.
                        if (px >= tc.width || !box.Contains(px, py)) {
                            continue;
                        }
                        if (picture.Y(px, py) == kFore[0]) {
                            written.insert(kFore[plane]);
                        } else if (picture.Y(px, py) == kBack[0]) {
                            written.insert(kBack[plane]);
                        }
                    }
                    const uint8_t value = picture.Chroma(plane, 2 * cx, cy * linesPerSample);
                    if (written.empty()) {
                        EXPECT_EQ(value, before.Chroma(plane, 2 * cx, cy * linesPerSample))
                            << cx << "," << cy;
                    } else {
                        EXPECT_EQ(written.count(value), 1u) << "plane " << plane << " at " << cx << "," << cy;
                    }
                }
            }
        }
    }
}

TEST_F(OverlayTest, CaptionIsCutAtTheRightEdgeAndDrawsNothingOutsideTheFrame) {
    PlanarPictureForTests picture(120, 60, ChromaRows::kEveryRow);
    // Starts ten columns before the right edge, so most of the caption is cut, yet drawing still
    // succeeds.
    ASSERT_TRUE(DrawCaption(picture, "X2", 110, 5, false, false, 1));
    int changed = 0;
    for (int32_t py = 0; py < 60; ++py) {
        for (int32_t px = 0; px < 120; ++px) {
            if (picture.Y(px, py) != 100) {
                ++changed;
                // Also catches a row that runs on past the edge: with unpadded lines its pixels
                // would land at the start of the next row, left of 110.
                EXPECT_GE(px, 110);
            }
        }
    }
    EXPECT_GT(changed, 0);

    // The first two positions lie just past the right and bottom edges. The negative ones show
    // that a caption is not cut on the left or at the top: a start outside the frame draws nothing
    // at all.
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{120, 5}, {5, 60}, {-1, 5}, {5, -3}}) {
        PlanarPictureForTests untouched(120, 60, ChromaRows::kEveryRow);
        EXPECT_FALSE(DrawCaption(untouched, "X2", x, y, true, false, 1)) << x << "," << y;
        EXPECT_EQ(untouched.planes[0], PlanarPictureForTests(120, 60, ChromaRows::kEveryRow).planes[0]);
    }
}

TEST_F(OverlayTest, RotatedCaptionIsTheCaptionTurnedByHalfATurn) {
    const auto [tw, th] = CaptionSize("X1/5", 4);
    // Both pictures must hold the whole caption. If it were cut at the right or bottom, the two
    // would lose opposite ends and could not be compared.
    PlanarPictureForTests upright(200, 80, ChromaRows::kEveryRow);
    PlanarPictureForTests turned(200, 80, ChromaRows::kEveryRow);
    ASSERT_TRUE(DrawCaption(upright, "X1/5", 20, 10, true, false, 4));
    ASSERT_TRUE(DrawCaption(turned, "X1/5", 20, 10, true, true, 4));
    for (int32_t r = 0; r < th; ++r) {
        for (int32_t c = 0; c < tw; ++c) {
            // A half turn reverses rows and columns together: the top left pixel of one caption is
            // the bottom right pixel of the other.
            ASSERT_EQ(turned.Y(20 + c, 10 + r), upright.Y(20 + tw - 1 - c, 10 + th - 1 - r)) << c << "," << r;
        }
    }
}

// Captions rendered once are kept per thread: a kept one draws as a freshly
// rendered one does (on a new thread, after others pushed it out), and is never
// taken for another text, preset or turn.
TEST_F(OverlayTest, KeptCaptionsDrawAsFreshlyRenderedOnes) {
    auto draw = [](const std::string& text, int32_t preset, bool rotate) {
        PlanarPictureForTests picture(240, 90, ChromaRows::kEveryRow);
        EXPECT_TRUE(DrawCaption(picture, text, 10, 5, true, rotate, preset));
        return picture.planes[0];
    };
    const std::vector<uint8_t> first = draw("X2", 2, false);
    // The second draw of the same caption can come from the kept copy and has to give identical
    // luma.
    EXPECT_EQ(draw("X2", 2, false), first);
    EXPECT_NE(draw("X4", 2, false), first);
    EXPECT_NE(draw("X2", 1, false), first);
    EXPECT_NE(draw("X2", 2, true), first);
    // Draws enough other captions to push "X2" out, so the draw after the loop has to render it
    // again.
    for (const char* other : {"X1/2", "X1/4", "X8", "X16", "X1/8"}) {
        draw(other, 2, false);
    }
    EXPECT_EQ(draw("X2", 2, false), first);
    std::vector<uint8_t> fresh;
    // A new thread starts with no kept captions. It is joined before `fresh` is read, which makes
    // the unguarded write to it valid.
    std::thread other([&] { fresh = draw("X2", 2, false); });
    other.join();
    EXPECT_EQ(fresh, first);
}

// Tiny and odd-sized pictures with planes exactly as large as their lines:
// AddressSanitizer fails the test on any write outside them.
TEST_F(OverlayTest, NoWriteOutsideThePlanesOfSmallAndOddPictures) {
    const std::vector<std::pair<int32_t, int32_t>> sizes = {{1, 1},  {2, 1},   {1, 2},   {3, 3}, {5, 7},
                                                            {17, 9}, {33, 20}, {71, 45}, {2, 71}};
    for (const ChromaRows rows : {ChromaRows::kEveryRow, ChromaRows::kEverySecondRow}) {
        for (const auto& [w, h] : sizes) {
            for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
                     {0, 0}, {w - 1, h - 1}, {w / 2, h / 2}, {w - 1, 0}}) {
                // Preset 2 is 70 rows high, more than any of these pictures except the one of 71
                // rows, so the cutting is exercised almost everywhere; preset 0 with its 16 rows
                // fits into some.
                for (const int32_t preset : {0, 2}) {
                    for (const bool flags : {false, true}) {
                        PlanarPictureForTests picture(w, h, rows);
                        // True is expected even for a 1 x 1 picture: a start inside the frame is
                        // enough, however little of the caption is visible.
                        EXPECT_TRUE(DrawCaption(picture, "X1/3", x, y, flags, flags, preset));
                    }
                }
            }
        }
    }
}

TEST_F(OverlayTest, FramesThatCannotBeDrawnAreLeftAlone) {
    PlanarPictureForTests picture(64, 32, ChromaRows::kEveryRow);
    const auto original = picture.planes;

    COverlayController* noWriter = nullptr;
    ASSERT_TRUE(Overlay_Create(&noWriter));
    // Format 7 has no writer here, so rendering must fail although the picture itself would fit.
    Overlay_SetFrame(noWriter, 64, 32, 16, 7);
    Overlay_SetCaption(noWriter, "X2", kFore, 0, 0, true, kBack, false);
    EXPECT_FALSE(Overlay_RenderPlanar(noWriter, picture.Frame(), 1));

    COverlayController* shortLines = nullptr;
    ASSERT_TRUE(Overlay_Create(&shortLines));
    // A frame of 65 pixels does not fit the lines of a picture 64 wide; drawing it would write
    // past their end.
    Overlay_SetFrame(shortLines, 65, 32, 16, kOverlayYUV422);
    Overlay_SetCaption(shortLines, "X2", kFore, 0, 0, true, kBack, false);
    EXPECT_FALSE(Overlay_RenderPlanar(shortLines, picture.Frame(), 1));

    COverlayController* noText = nullptr;
    ASSERT_TRUE(Overlay_Create(&noText));
    Overlay_SetFrame(noText, 64, 32, 16, kOverlayYUV422);
    Overlay_SetCaption(noText, "", kFore, 0, 0, true, kBack, false);
    EXPECT_FALSE(Overlay_RenderPlanar(noText, picture.Frame(), 1));

    EXPECT_FALSE(Overlay_RenderPlanar(nullptr, picture.Frame(), 1));
    // Compared after all the attempts, so a partial write by any one of them fails the test.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(picture.planes[i], original[i]);
    }
}

TEST_F(OverlayTest, TimeWindowLimitsTheFramesThatGetTheCaption) {
    COverlayController controller;
    controller.SetFormat(kOverlayYUV422);
    OverlayMediaType mediaType;
    mediaType.width = 64;
    mediaType.height = 32;
    mediaType.bitCount = 16;
    controller.SetMediaType(mediaType);
    controller.SetText("X2", false, false);
    // At 25 frames a second the window from 1.0 to 2.0 seconds covers frames 25 to 50. Both ends
    // belong to it, which makes 26 frames and not 25.
    controller.SetFrameRate(25.0);
    controller.SetTimeWindow(1.0, 2.0);
    ASSERT_TRUE(controller.Prepare(0));
    PlanarPictureForTests picture(64, 32, ChromaRows::kEveryRow);
    std::vector<int> drawn;
    for (int frame = 0; frame < 60; ++frame) {
        // DrawPlanar is given no time, so the controller counts the calls. It has to be called for
        // each frame, also for those outside the window, or the window would shift.
        if (controller.DrawPlanar(picture.Frame())) {
            drawn.push_back(frame);
        }
    }
    ASSERT_EQ(drawn.size(), 26u);
    EXPECT_EQ(drawn.front(), 25);
    EXPECT_EQ(drawn.back(), 50);
}

// Packed frames: a bottom-up frame holds the caption in mirrored memory rows,
// and the invert mode complements the glyph pixels.
TEST_F(OverlayTest, PackedCaptionFollowsTheRowOrder) {
    // Rows of packed frames are padded to a multiple of four bytes: 3 x 50 = 150 becomes 152.
    const int32_t width = 50, height = 30, rowLength = (3 * width + 3) & ~3;
    auto render = [&](int32_t mediaHeight, bool useColor) {
        std::vector<uint8_t> frame(static_cast<size_t>(rowLength) * height, 0x40);
        COverlayController controller;
        controller.SetFormat(kOverlayRGB24);
        OverlayMediaType mediaType;
        mediaType.width = width;
        // The sign of the height gives the row order: positive means bottom-up, negative top-down.
        mediaType.height = mediaHeight;
        mediaType.bitCount = 24;
        controller.SetMediaType(mediaType);
        controller.SetText("X5", false, true);
        controller.SetColor({255, 255, 255});
        controller.SetDrawMode(useColor);
        controller.SetPosition(3, 4);
        EXPECT_TRUE(controller.Prepare(1));
        EXPECT_TRUE(controller.DrawPacked(frame.data(), frame.size()));
        // The frame needs 152 x 30 = 4,560 bytes, and a buffer one byte shorter is refused.
        EXPECT_FALSE(controller.DrawPacked(frame.data(), frame.size() - 1));
        return frame;
    };
    const auto topDown = render(-height, true);
    const auto bottomUp = render(height, true);
    std::vector<uint8_t> flipped = bottomUp;
    FlipImageRows(flipped.data(), static_cast<size_t>(rowLength), static_cast<size_t>(height));
    EXPECT_EQ(flipped, topDown);
    // Guards the comparison above, which two frames without any caption would pass as well.
    EXPECT_NE(topDown, std::vector<uint8_t>(topDown.size(), 0x40));

    const auto inverted = render(-height, false);
    for (size_t i = 0; i < inverted.size(); ++i) {
        // The caption is white on a fill of 0x40, so 0xFF marks a glyph byte. Inverting the fill
        // there gives 0xBF, the complement of 0x40.
        if (topDown[i] == 0xFF) {
            EXPECT_EQ(inverted[i], 0xBF) << i;
        }
    }
}

TEST(FlipImageRows, ReversesRowOrder) {
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
    // Three rows of two bytes: the outer rows change places and the middle one stays. With a
    // single row, as below, nothing moves.
    FlipImageRows(rows.data(), 2, 3);
    EXPECT_EQ(rows, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
    std::vector<uint8_t> one = {7, 8};
    FlipImageRows(one.data(), 2, 1);
    EXPECT_EQ(one, (std::vector<uint8_t>{7, 8}));
}
