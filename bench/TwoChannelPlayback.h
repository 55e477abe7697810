#pragma once

// The play manager with both channels' players, each on a real video output
// (CVideoCtx) that shows into a counting view, on a folder of benchmark groups.
// No sound output unless one is given to the players.

#include "RecordingMessageTarget.h"
#include "RecordingSynth.h"
#include "core/KVCtrl.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlManager.h"
#include "video/CVideoCtx.h"
#include "video/VideoView.h"

#include <QSize>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

// `groups` groups of both channels' clips (`channels` gives each one's options),
// ten minutes apart, in the folder `name` of the benchmark data folder; written
// when missing. Empty when writing fails.
std::filesystem::path BenchGroupFolder(const std::string& name, int groups,
                                       const std::array<RecordingSynthOptions, 2>& channels);

class CountingView : public VideoView {
public:
    explicit CountingView(QSize size) : m_client(QPoint(0, 0), size) {}
    QRect ClientRectOnScreen() const override { return m_client; }
    QSize ScreenSize() const override { return QSize(1920, 1080); }
    void ShowPicture(const QImage& picture) override {
        m_last = picture;
        shown.fetch_add(1);
    }
    std::atomic<int64_t> shown{0};

private:
    QRect m_client;
    QImage m_last;
};

class TwoChannelPlayback {
public:
    // Opens the folder of recording files; views of each channel's picture size.
    TwoChannelPlayback(const std::filesystem::path& folder, const std::array<QSize, 2>& viewSizes);
    ~TwoChannelPlayback();
    TwoChannelPlayback(const TwoChannelPlayback&) = delete;
    TwoChannelPlayback& operator=(const TwoChannelPlayback&) = delete;

    // Set up and the folder opened with `entries` play-list entries.
    bool Ready(int32_t entries) const { return m_ready && m_manager->GetEntryCount() == entries; }
    PlayCtrlManager& Manager() { return *m_manager; }
    MediaPlayCtrl& Player(int channel) { return *m_players[static_cast<size_t>(channel)]; }
    CVideoCtx& VideoCtx(int channel) { return *m_outputs[static_cast<size_t>(channel)]; }
    int64_t Shown(int channel) const { return m_views[static_cast<size_t>(channel)]->shown.load(); }
    // Waits (at most 30 s) until both views have shown more than `before`.
    bool WaitForPictures(const std::array<int64_t, 2>& before) const;

private:
    RecordingMessageTarget m_window;
    KVCtrl m_engine;
    std::unique_ptr<PlayCtrlManager> m_manager;
    std::array<std::unique_ptr<CountingView>, 2> m_views;
    std::array<std::unique_ptr<CVideoCtx>, 2> m_outputs;
    std::array<std::unique_ptr<MediaPlayCtrl>, 2> m_players;
    bool m_ready = true;
};
