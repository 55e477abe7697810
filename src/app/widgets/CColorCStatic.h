#pragma once

#include "VideoView.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <mutex>

// A video panel: the engine presents a channel's pictures into it from its play
// threads through VideoView; the picture is swapped in under a lock and painted
// on the GUI thread. The geometry the engine reads is kept up to date here on
// the GUI thread whenever the panel moves, resizes or changes screen.
class CColorCStatic : public QWidget, public VideoView {
    Q_OBJECT
public:
    explicit CColorCStatic(QWidget* parent = nullptr);

    void SetBackgroundColor(const QColor& color);
    void SetIndex(int index) { m_index = index; }
    int Index() const { return m_index; }

    QRect ClientRectOnScreen() const override;
    QSize ScreenSize() const override;
    void ShowPicture(const QImage& picture) override;

    // The picture shown last (for tests and snapshots of the view).
    QImage CurrentPicture() const;
    // Takes the panel's place on the screen again (after its window moved).
    void RefreshGeometry();

signals:
    void pictureArrived();
    void doubleClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_index = 0;
    QColor m_background = Qt::black;
    mutable std::mutex m_lock;
    QImage m_picture;
    QRect m_clientOnScreen;
    QSize m_screenSize;
};
