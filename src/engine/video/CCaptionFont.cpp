/*
 * Fits a QFont to a caption's font description and works out the horizontal stretch and baseline
 * that go with it. Create computes these values, SelectInto lends the font to a painter, and
 * Release takes it back. Release writes to the remembered painter, so it has to run while that
 * painter still exists. Font() may be read only after Create has returned true.
 */
#include "video/CCaptionFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

bool CCaptionFont::Create(const CaptionLogFont& logFont) {
    Release();

    QFont font(QString::fromStdString(logFont.faceName));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(logFont.weight > 0 ? logFont.weight : 400, 100, 900)));
    font.setItalic(logFont.italic);
    font.setUnderline(logFont.underline);
    font.setStrikeOut(logFont.strikeOut);
    font.setHintingPreference(QFont::PreferFullHinting);

    // Find the pixel size whose ascent + descent is the requested cell height.
    const int32_t requested = logFont.height == 0 ? 12 : std::abs(logFont.height);
    font.setPixelSize(requested);
    QFontMetricsF metrics(font);
    const double cell = metrics.ascent() + metrics.descent();
    if (cell <= 0.0) {
        return false;
    }
    if (logFont.height > 0) {
        // Ascent plus descent grows roughly in step with the pixel size, so one proportional step
        // is enough: 20 requested and 25 measured give 20 * 20 / 25 = 16.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(requested * requested / cell))));
        metrics = QFontMetricsF(font);
    }
    const double ascent = metrics.ascent();
    const double average = metrics.averageCharWidth();

    m_horizontalScale = (logFont.width > 0 && average > 0.0) ? logFont.width / average : 1.0;
    m_cellHeight = logFont.height > 0 ? logFont.height
                                      : static_cast<int32_t>(std::ceil(metrics.ascent() + metrics.descent()));
    // Whole pixel sizes can miss the cell slightly; scaling the ascent by the same ratio keeps the
    // baseline in proportion.
    m_ascent = ascent * m_cellHeight / std::max(1.0, metrics.ascent() + metrics.descent());
    m_font = font;
    return true;
}

void CCaptionFont::SelectInto(QPainter* painter) {
    if (painter == nullptr || !m_font) {
        return;
    }
    m_painter = painter;
    m_previousFont = painter->font();
    painter->setFont(*m_font);
}

void CCaptionFont::Release() {
    if (m_painter != nullptr && m_previousFont) {
        m_painter->setFont(*m_previousFont);
    }
    m_painter = nullptr;
    m_previousFont.reset();
    m_font.reset();
}
