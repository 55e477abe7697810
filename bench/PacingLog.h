#pragma once

// What the pacing benchmarks note of every picture a channel presents, and the
// figures made from those notes: lateness against the play clock, frames due and
// dropped, and the gap between the two channels.

#include "RecordingSynth.h"
#include "video/CVideoCtxOutput.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

constexpr uint32_t kPacingFrameRate = 30;
constexpr uint32_t kPacingClipFrames = 1800;

// The frame's time in its clip, as the container reader computes it.
int64_t FrameTimeInClip(uint32_t index);

// One group of both channels' 1280 x 720 minute with sound and GPS.
std::filesystem::path PacingGroupFolder();

struct Presentation {
    uint32_t index = 0;
    int64_t clockMs = 0;   // the play clock right after the picture was shown
    int64_t peerIndex = 0; // the frame the other channel showed then, -1 for none
};

// The channel's real output, noting each presented picture.
class PresentationRecorder : public ChannelVideoOutput {
public:
    PresentationRecorder(CVideoCtx& context, const PresentationRecorder* peer);

    void RenderFrame(const _frame_t& frame) override;
    void ForgetLastFrame() override { m_output.ForgetLastFrame(); }
    void ClearSurface() override { m_output.ClearSurface(); }

    int64_t ShownIndex() const { return m_shownIndex.load(); }
    // The log so far; the next one starts empty, with nothing shown.
    std::vector<Presentation> Take();

private:
    CVideoCtxOutput m_output;
    const PresentationRecorder* const m_peer;
    std::atomic<int64_t> m_shownIndex{-1};
    std::mutex m_lock;
    std::vector<Presentation> m_log;
};

// Nearest rank; 0 for none.
int64_t Percentile(std::vector<int64_t> values, double fraction);
// Frames of the clip whose time has come by `elapsedMs` of play.
uint32_t FramesDue(int64_t elapsedMs);
// Frames of the clip between the first and the last presented one that were never presented.
uint32_t FramesDropped(const std::vector<Presentation>& log);
// Lateness (clock at presentation minus the frame's time on the clock), without
// the first presentation, which waits for the start.
std::vector<int64_t> Lateness(const std::vector<Presentation>& log, int64_t groupStartMs);

// The counters of a normal-speed run of both channels: per channel late_max_ms,
// late_p99_ms, presented, due and dropped; channel_gap_max_ms and _frames, the
// largest difference between a channel-1 frame presented and the channel-0 frame
// showing then.
std::map<std::string, double> NormalSpeedCounters(const std::vector<Presentation> (&logs)[2],
                                                  int64_t groupStartMs, int64_t clockEndMs);
