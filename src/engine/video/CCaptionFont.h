#pragma once

#include <QFont>
#include <cstdint>
#include <optional>
#include <string>

class QPainter;

// The font description of a caption, in the manner of a Windows LOGFONT:
// a positive height is the character cell (ascent + descent), a negative one
// the em height; a width above 0 is the average character width.
struct CaptionLogFont {
    int32_t height = -12;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string faceName = "Arial";
};

// Keeps one caption font and the painter it is selected into.
class CCaptionFont {
public:
    CCaptionFont() = default;
    ~CCaptionFont() { Release(); }
    CCaptionFont(const CCaptionFont&) = delete;
    CCaptionFont& operator=(const CCaptionFont&) = delete;

    // Releases the current font and makes the font of the description
    // (the system's substitute when the face is missing). False when the font
    // has no usable metrics.
    bool Create(const CaptionLogFont& logFont);
    // Selects the font into the painter, keeping the painter's previous font.
    void SelectInto(QPainter* painter);
    // Gives the painter its previous font back and drops the font.
    void Release();

    // The font at the pixel size that gives the described cell height; text
    // drawn with it is scaled horizontally by HorizontalScale() to reach the
    // described average width.
    const QFont& Font() const { return *m_font; }
    double HorizontalScale() const { return m_horizontalScale; }
    // The character cell height in pixels (ascent + descent).
    int32_t CellHeight() const { return m_cellHeight; }
    double Ascent() const { return m_ascent; }

private:
    std::optional<QFont> m_font;
    double m_horizontalScale = 1.0;
    int32_t m_cellHeight = 0;
    double m_ascent = 0.0;
    QPainter* m_painter = nullptr;
    std::optional<QFont> m_previousFont;
};
