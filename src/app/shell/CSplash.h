#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A frameless start-up picture kept above other windows in the middle of the screen, with one colour of the
// picture keyed out (black cannot be: it means none).
class CSplash : public QWidget {
    Q_OBJECT
public:
    CSplash();

    bool SetBitmap(const QPixmap& picture);
    void SetTransparentColor(const QColor& color);
    bool ShowSplash();
    void Reshow();
    bool CloseSplash();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void MakeTransparent();

    QPixmap m_picture;
    QColor m_transparent = Qt::black;
};
