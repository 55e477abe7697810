#pragma once

// Reads what a video panel shows of the synthetic recordings' test pattern
// (eight colour bars, the lightest grey first, and a white 16-pixel block that
// moves 8 picture pixels to the right with every frame).

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

struct PanelLook {
    QRect greyBar; // the lightest bar (the picture's left edge when upright)
    QRect block;   // the white block
    int left = 0;  // the picture's first and last columns in its middle row
    int right = -1;
    double greyMeanX = 0;
    double yellowMeanX = 0;
    bool found = false;
};

inline PanelLook LookAt(const QImage& image) {
    PanelLook look;
    if (image.isNull()) {
        return look;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    long long greyX = 0, greyCount = 0, yellowX = 0, yellowCount = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (r >= 205 && r <= 246 && g >= 205 && g <= 246 && b >= 205 && b <= 246) {
                look.greyBar |= QRect(x, y, 1, 1);
                greyX += x;
                ++greyCount;
            } else if (r > 180 && g > 180 && b < 80) {
                yellowX += x;
                ++yellowCount;
            }
        }
    }
    // The block lies in the first or the last rows of the picture (a speed
    // caption drawn lower down is not taken for it); its pixels are brighter
    // than the bar of their column in the picture's middle row.
    const int band = look.greyBar.height() / 10 + 2;
    const int middle = look.greyBar.center().y();
    if (greyCount > 0 && middle >= 0 && middle < rgb.height()) {
        const QRgb* bar = reinterpret_cast<const QRgb*>(rgb.constScanLine(middle));
        look.left = rgb.width();
        for (int x = 0; x < rgb.width(); ++x) {
            if (std::max({qRed(bar[x]), qGreen(bar[x]), qBlue(bar[x])}) > 8) {
                look.left = std::min(look.left, x);
                look.right = x;
            }
        }
        std::vector<int> columns(static_cast<size_t>(rgb.width()), 0);
        std::vector<int> rows(static_cast<size_t>(rgb.height()), 0);
        for (int y = std::max(look.greyBar.top(), 0); y <= look.greyBar.bottom(); ++y) {
            if (y >= look.greyBar.top() + band && y <= look.greyBar.bottom() - band) {
                continue;
            }
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                const int brighter = std::max({qRed(line[x]) - qRed(bar[x]), qGreen(line[x]) - qGreen(bar[x]),
                                               qBlue(line[x]) - qBlue(bar[x])});
                if (brighter > 14) {
                    ++columns[static_cast<size_t>(x)];
                    ++rows[static_cast<size_t>(y)];
                }
            }
        }
        const int least = std::max(look.greyBar.width() / 8, 4);
        for (int x = 0; x < rgb.width(); ++x) {
            for (int y = 0; y < rgb.height(); ++y) {
                if (columns[static_cast<size_t>(x)] >= least && rows[static_cast<size_t>(y)] >= least) {
                    look.block |= QRect(x, y, 1, 1);
                }
            }
        }
    }
    look.found = greyCount > 0 && yellowCount > 0 && !look.block.isEmpty();
    if (look.found) {
        look.greyMeanX = static_cast<double>(greyX) / static_cast<double>(greyCount);
        look.yellowMeanX = static_cast<double>(yellowX) / static_cast<double>(yellowCount);
    }
    return look;
}

// Upright: the grey bar left of the yellow one and the block in the top rows.
inline bool LeftToRight(const PanelLook& look) {
    return look.yellowMeanX > look.greyMeanX;
}
inline bool BlockAtTop(const PanelLook& look) {
    return look.block.center().y() < look.greyBar.center().y();
}

// The frame number of an upright picture (its block's place in the first row of
// places), or nothing when the pattern is not found.
inline std::optional<int> FrameShown(const QImage& image, int pictureWidth = 640) {
    const PanelLook look = LookAt(image);
    if (!look.found || !LeftToRight(look) || !BlockAtTop(look)) {
        return std::nullopt;
    }
    const double scale = (look.right - look.left + 1) / static_cast<double>(pictureWidth);
    // The block's centre: blur moves its edges, not its middle.
    const double centre = (look.block.left() + look.block.right() + 1) / 2.0 - look.left;
    return static_cast<int>(std::lround(centre / (8.0 * scale) - 1.0));
}
