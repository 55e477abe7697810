#include "TwoChannelPlayback.h"

#include "BenchInputs.h"
#include "HeadlessGuiApp.h"
#include "core/SyncTimer.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

std::filesystem::path BenchGroupFolder(const std::string& name, int groups,
                                       const std::array<RecordingSynthOptions, 2>& channels) {
    const std::filesystem::path data = BenchRecording(0).parent_path();
    if (data.empty()) {
        return {};
    }
    const std::filesystem::path folder = data / name;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int group = 0; group < groups; ++group) {
        for (int channel = 0; channel < 2; ++channel) {
            char file[32];
            std::snprintf(file, sizeof file, "g%d-ch%d.avi", group, channel);
            const std::filesystem::path path = folder / file;
            if (std::filesystem::exists(path)) {
                continue;
            }
            RecordingSynthOptions options = channels[static_cast<size_t>(channel)];
            options.start.minute = static_cast<uint8_t>(options.start.minute + 10 * group);
            if (!WriteRecording(path, options)) {
                return {};
            }
        }
    }
    return folder;
}

TwoChannelPlayback::TwoChannelPlayback(const std::filesystem::path& folder,
                                       const std::array<QSize, 2>& viewSizes) {
    EnsureGuiApplication();
    m_engine.SetNotifyWindow(&m_window);
    SyncTimer::Reset(0);
    SyncTimer::SetPending(0);
    SyncTimer::ResetStartEvent();
    m_manager = std::make_unique<PlayCtrlManager>(&m_engine);
    for (int channel = 0; channel < 2; ++channel) {
        const auto c = static_cast<size_t>(channel);
        m_views[c] = std::make_unique<CountingView>(viewSizes[c]);
        m_outputs[c] = std::make_unique<CVideoCtx>(&m_engine);
        m_players[c] =
            std::make_unique<MediaPlayCtrl>(&m_engine, static_cast<uint32_t>(channel), m_manager.get());
        m_ready = m_ready && m_engine.CreateChannels() && m_outputs[c]->Init(m_views[c].get());
        m_players[c]->SetSoundOut(nullptr);
        m_players[c]->SetVideoCtx(m_outputs[c].get());
        m_players[c]->SetBuffers(m_engine.GetVideoBuffer(channel), m_engine.GetAudioBuffer(channel));
        m_ready = m_ready && m_manager->AddPlayer(m_players[c].get(), channel) == 0;
    }
    m_ready = m_ready && m_manager->SetMaster(0) == 0;
    m_manager->SetSourceType(PlayCtrlManager::kSourceFiles);
    m_ready = m_ready && !folder.empty() && m_manager->Open(folder.string()) > 0;
}

TwoChannelPlayback::~TwoChannelPlayback() {
    m_manager->Stop();
    m_manager->Close();
    SyncTimer::SetStartEvent(); // never leave a play thread waiting
    m_manager.reset();
    m_players[0].reset();
    m_players[1].reset();
    SyncTimer::ResetStartEvent();
}

bool TwoChannelPlayback::WaitForPictures(const std::array<int64_t, 2>& before) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Shown(0) <= before[0] || Shown(1) <= before[1]) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}
