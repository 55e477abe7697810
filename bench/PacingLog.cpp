#include "PacingLog.h"

#include "BenchInputs.h"
#include "TwoChannelPlayback.h"
#include "core/SyncTimer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>

int64_t FrameTimeInClip(uint32_t index) {
    constexpr int64_t kMicroSecPerFrame = 1'000'000 / kPacingFrameRate;
    return int64_t{index} * kMicroSecPerFrame / 1000;
}

std::filesystem::path PacingGroupFolder() {
    RecordingSynthOptions second = BenchMinuteOptions(1);
    const RecordingSynthOptions first = BenchMinuteOptions(0);
    second.width = first.width;
    second.height = first.height;
    return BenchGroupFolder("pacing-group", 1, {first, second});
}

PresentationRecorder::PresentationRecorder(CVideoCtx& context, const PresentationRecorder* peer)
    : m_output(context), m_peer(peer) {
    m_log.reserve(kPacingClipFrames);
}

void PresentationRecorder::RenderFrame(const _frame_t& frame) {
    m_output.RenderFrame(frame);
    const int64_t clock = SyncTimer::GetTime();
    const int64_t peer = m_peer != nullptr ? m_peer->ShownIndex() : -1;
    m_shownIndex.store(frame.index);
    std::lock_guard lock(m_lock);
    m_log.push_back({frame.index, clock, peer});
}

std::vector<Presentation> PresentationRecorder::Take() {
    std::vector<Presentation> log;
    log.reserve(kPacingClipFrames);
    std::lock_guard lock(m_lock);
    log.swap(m_log);
    m_shownIndex.store(-1);
    return log;
}

int64_t Percentile(std::vector<int64_t> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    rank = std::clamp<size_t>(rank, 1, values.size());
    return values[rank - 1];
}

uint32_t FramesDue(int64_t elapsedMs) {
    uint32_t count = 0;
    while (count < kPacingClipFrames && FrameTimeInClip(count) <= elapsedMs) {
        ++count;
    }
    return count;
}

uint32_t FramesDropped(const std::vector<Presentation>& log) {
    std::set<uint32_t> shown;
    for (const Presentation& p : log) {
        shown.insert(p.index);
    }
    if (shown.empty()) {
        return 0;
    }
    const uint32_t span = *shown.rbegin() - *shown.begin() + 1;
    return span - static_cast<uint32_t>(shown.size());
}

std::vector<int64_t> Lateness(const std::vector<Presentation>& log, int64_t groupStartMs) {
    std::vector<int64_t> late;
    for (size_t n = 1; n < log.size(); ++n) {
        late.push_back(log[n].clockMs - (groupStartMs + FrameTimeInClip(log[n].index)));
    }
    return late;
}

std::map<std::string, double> NormalSpeedCounters(const std::vector<Presentation> (&logs)[2],
                                                  int64_t groupStartMs, int64_t clockEndMs) {
    std::map<std::string, double> counters;
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<Presentation>& log = logs[channel];
        const std::vector<int64_t> late = Lateness(log, groupStartMs);
        const std::string suffix = channel == 0 ? "_ch0" : "_ch1";
        counters["late_max_ms" + suffix] =
            static_cast<double>(late.empty() ? 0 : *std::max_element(late.begin(), late.end()));
        counters["late_p99_ms" + suffix] = static_cast<double>(Percentile(late, 0.99));
        counters["presented" + suffix] = static_cast<double>(log.size());
        counters["due" + suffix] = static_cast<double>(FramesDue(clockEndMs - groupStartMs));
        counters["dropped" + suffix] = static_cast<double>(FramesDropped(log));
    }
    int64_t gapMs = 0;
    int64_t gapFrames = 0;
    for (const Presentation& p : logs[1]) {
        if (p.peerIndex >= 0) {
            const auto peer = static_cast<uint32_t>(p.peerIndex);
            gapMs = std::max(gapMs, std::abs(FrameTimeInClip(p.index) - FrameTimeInClip(peer)));
            gapFrames = std::max(gapFrames, std::abs(int64_t{p.index} - p.peerIndex));
        }
    }
    counters["channel_gap_max_ms"] = static_cast<double>(gapMs);
    counters["channel_gap_max_frames"] = static_cast<double>(gapFrames);
    return counters;
}
