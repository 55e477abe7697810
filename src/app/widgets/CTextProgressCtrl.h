#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A progress bar that paints itself: the bar in one colour, the rest in another,
// and a text centred over both (its own text, or the percentage) drawn in a
// second pair of colours, so the text can be read on both sides of the bar's end.
// Range and position are held here; the bar is only repainted when its width
// in pixels changes.
class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Returns the previous position.
    int SetPos(int position);
    int OffsetPos(int delta) { return SetPos(m_nPos + delta); }
    int SetStep(int step);
    int GetPos() const { return m_nPos; }
    void SetShowText(bool show);

    void SetBarColor(const QColor& color) { m_crBar = color; }
    void SetBgColor(const QColor& color) { m_crBg = color; }
    void SetTextOnBgColor(const QColor& color) { m_crTextOnBg = color; }
    void SetTextOnBarColor(const QColor& color) { m_crTextOnBar = color; }
    QColor GetBgColor() const { return m_crBg; }
    QColor GetTextOnBgColor() const { return m_crTextOnBg; }
    QColor GetTextOnBarColor() const { return m_crTextOnBar; }

    // The own text; an empty text shows the percentage again.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }
    // What the bar shows now ("42%" or the own text).
    QString ShownText() const;
    // Width of the bar at the last repaint decision; -1 before the first.
    int BarWidth() const { return m_nBarWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double Fraction() const;

    int m_nPos = 0;
    int m_nStep = 1;
    int m_nMax = 100;
    int m_nMin = 0;
    QString m_strText;
    bool m_bShowText = true;
    int m_nBarWidth = -1;
    QColor m_crBar{0x80, 0x80, 0xFF};
    QColor m_crBg{0xFF, 0xFF, 0xFF};
    QColor m_crTextOnBg{0xFF, 0x00, 0x00};
    QColor m_crTextOnBar{0xFF, 0x00, 0x00};
};
