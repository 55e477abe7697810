/*
 * Owns three planes filled with distinct constants (100, 50, 200), lends them out as a PlanarFrame
 * to draw on, and reads samples back by luma coordinates, so a test can tell touched samples from
 * untouched ones.
 */
#pragma once

#include "video/COverlayController.h"

#include <cstdint>
#include <vector>

// A planar YUV picture whose planes are exactly as large as their lines need,
// so that AddressSanitizer sees any write outside them.
struct PlanarPictureForTests {
    PlanarPictureForTests(int32_t w, int32_t h, ChromaRows rows, int32_t lumaPadding = 0)
        : width(w), height(h), chromaRows(rows) {
        lineSizes[0] = w + lumaPadding;
        // Rounds up so an odd last column keeps its chroma sample: w = 5 gives 3.
        lineSizes[1] = lineSizes[2] = (w + 1) / 2 + lumaPadding / 2;
        const int32_t chromaLines = rows == ChromaRows::kEverySecondRow ? (h + 1) / 2 : h;
        planes[0].assign(static_cast<size_t>(lineSizes[0]) * h, 100);
        planes[1].assign(static_cast<size_t>(lineSizes[1]) * chromaLines, 50);
        planes[2].assign(static_cast<size_t>(lineSizes[2]) * chromaLines, 200);
    }

    // The frame only points into this picture's vectors, so the picture must outlive it.
    PlanarFrame Frame() {
        PlanarFrame frame;
        for (int i = 0; i < 3; ++i) {
            frame.planes[i] = planes[i].data();
            frame.lineSizes[i] = lineSizes[i];
        }
        frame.chromaRows = chromaRows;
        return frame;
    }

    uint8_t Y(int32_t x, int32_t y) const { return planes[0][static_cast<size_t>(lineSizes[0]) * y + x]; }
    uint8_t Chroma(int plane, int32_t x, int32_t y) const {
        // Luma rows 4 and 5 both read chroma row 2 when rows are shared.
        const int32_t row = chromaRows == ChromaRows::kEverySecondRow ? y >> 1 : y;
        return planes[plane][static_cast<size_t>(lineSizes[plane]) * row + (x >> 1)];
    }

    int32_t width;
    int32_t height;
    ChromaRows chromaRows;
    int32_t lineSizes[3];
    std::vector<uint8_t> planes[3];
};
