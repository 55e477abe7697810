#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QWidget;

// A piece of coloured text that its parent paints itself at a fixed place; it
// only asks the parent to repaint its place when it changes.
class DlgTextItem {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void SetColor(const QColor& color) { m_color = color; }
    void SetRect(int x, int y, int width, int height) { m_rect = QRect(x, y, width, height); }
    int GetLeft() const { return m_rect.left(); }
    int GetTop() const { return m_rect.top(); }
    void Show(bool visible);
    void SetText(const QString& text);

    const QString& Text() const { return m_text; }
    const QColor& Color() const { return m_color; }
    const QRect& Rect() const { return m_rect; }
    bool Visible() const { return m_visible; }

private:
    QColor m_color;
    QString m_text;
    QRect m_rect;
    bool m_visible = false;
    QWidget* m_parent = nullptr;
};
