#pragma once

#include "video/VideoView.h"

#include <mutex>

// A view with a fixed place on a fixed screen that keeps the last picture it was shown.
class TestVideoView : public VideoView {
public:
    TestVideoView(const QRect& client, const QSize& screen) : m_client(client), m_screen(screen) {}

    QRect ClientRectOnScreen() const override { return m_client; }
    QSize ScreenSize() const override { return m_screen; }
    void ShowPicture(const QImage& picture) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_last = picture;
        ++m_shown;
    }

    QImage LastPicture() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_last;
    }
    int ShownCount() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_shown;
    }

private:
    QRect m_client;
    QSize m_screen;
    mutable std::mutex m_lock;
    QImage m_last;
    int m_shown = 0;
};
