#pragma once

#include <QColor>
#include <QLabel>

// A label that lets the skinned window behind it show through: its text is
// drawn in its own colour on no background, and a bitmap shown in it has its
// pure red pixels keyed out.
class CTransStatic : public QLabel {
    Q_OBJECT
public:
    // The colour keyed out of every bitmap shown in such a label.
    static const QColor kTransparentColor;

    explicit CTransStatic(QWidget* parent = nullptr);

    void SetTextColor(const QColor& color);
    QColor TextColor() const { return m_crText; }
    void SetBitmap(const QPixmap& bitmap);

private:
    QColor m_crText = Qt::black;
};
