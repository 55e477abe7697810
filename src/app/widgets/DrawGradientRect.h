#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// Fills the rectangle with strips that run from `first` at the left (or top)
// edge to `second` at the far (right or bottom) edge, in strips one step wide,
// the step being the extent / 255 and at least one pixel. A horizontal fill
// leaves a leftmost gap narrower than one step unpainted; a vertical fill may
// reach above the top by less than one step. An empty rectangle paints nothing.
void DrawGradientRect(QPainter& painter, const QRect& rect, const QColor& first, const QColor& second,
                      bool horizontal);
