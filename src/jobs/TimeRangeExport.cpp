/*
 * Copies a span of seconds, counted in sound chunks, from card clips into numbered AVI files. Run
 * takes the picture size from the first clip, then hands the clips in list order to ExportClip,
 * which reads index entries and writes pictures and decoded sound to the one open ExportFile. The
 * skip and length counters live in the run and carry over from clip to clip. A file is closed when
 * it reaches the data limit, when the sound rate changes or when the run ends.
 */
#include "TimeRangeExport.h"

#include "AVIDec.h"
#include "AviFormat.h"
#include "DebugLog.h"
#include "ExportFile.h"
#include "ExportSound.h"
#include "JobNotify.h"
#include "core/EngineMessages.h"
#include "recorder/CardClipData.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFallbackSoundRate = 8080; // 16 blocks a second

// The high half is widened before the shift, which would otherwise lose it. Two halves of
// 0xFFFFFFFF give -1.
int64_t JoinHalves(uint32_t low, uint32_t high) {
    return static_cast<int64_t>(uint64_t{high} << 32 | low);
}

std::string NumberedName(const std::string& prefix, uint32_t number) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%u.avi", number);
    return prefix + tail;
}

bool IsVideo(uint32_t id) {
    return id == FourCCNumber(kIdVideoDb) || id == FourCCNumber(kIdVideoDc);
}

// State of one export. m_skip and m_left count down across clips, and m_fileNumber rises when a
// file is finished to make way for another.
class TimeRangeRun {
public:
    TimeRangeRun(const TimeRangeSetup& setup, TimeRangeCard& card)
        : m_setup(setup), m_card(card), m_file(setup.fileFactory), m_skip(setup.range.skipSeconds),
          m_left(setup.range.lengthSeconds) {}

    bool Run(const std::vector<TimeRangeClip>& clips);

private:
    // kEnd stops the run and keeps the file; kFailed stops it and has the file removed.
    enum class Step { kGoOn, kEnd, kFailed };
    Step ExportClip(const TimeRangeClip& clip);
    bool OpenFile(const TimeRangeClip& clip, uint32_t soundRate);
    bool Stopped() const { return m_setup.stopRequested && m_setup.stopRequested(); }
    // Does nothing without an open file, so it can be called at any point. A failure is remembered
    // in m_incomplete and makes Run return false at the end.
    void Finish() {
        if (m_file.IsOpen() && !m_file.Finish()) {
            m_incomplete = true;
        }
    }

    const TimeRangeSetup& m_setup;
    TimeRangeCard& m_card;
    ExportFile m_file;
    VideoFormat m_video{};
    uint32_t m_fileNumber = 0;
    int64_t m_skip;
    int64_t m_left;
    bool m_incomplete = false;
    std::vector<uint8_t> m_pcm;
};

bool TimeRangeRun::Run(const std::vector<TimeRangeClip>& clips) {
    if (clips.empty() || Stopped()) {
        return false;
    }
    DebugPrint("CSourceBoxCtx: find avi resolution...\n");
    // The size is read from the raw header of the first clip in the list, even if clipsToPass
    // skips that clip, and it serves for all output files.
    FileIOInstance* first = m_card.ClipFile(clips.front().address);
    uint8_t header[kRecHeightOffset + 4];
    if (first == nullptr || !first->Open("", "rb") || first->Read(header, sizeof header) != sizeof header) {
        DebugPrint("CSourceBoxCtx: the first clip cannot be read \n");
        return false;
    }
    first->Close();
    std::memcpy(&m_video.width, header + kRecWidthOffset, 4);
    std::memcpy(&m_video.height, header + kRecHeightOffset, 4);
    m_video.formatId = kVideoFormatMjpeg;

    DebugPrint("CSourceBoxCtx: record thread start...\n");
    Step step = Step::kGoOn;
    for (size_t i = m_setup.range.clipsToPass; i < clips.size() && step == Step::kGoOn && !Stopped(); ++i) {
        step = ExportClip(clips[i]);
        // Tested between clips, so a clip is not split for the limit and a file can grow past it
        // by as much as its last clip adds.
        if (step != Step::kFailed && m_file.IsOpen() && m_file.DataBytes() >= m_setup.fileDataLimit) {
            Finish();
            ++m_fileNumber;
        }
    }
    if (step == Step::kFailed) {
        m_file.Remove();
    } else {
        Finish();
    }
    if (m_setup.jobEnded) {
        m_setup.jobEnded();
    }
    PostJobMessage(m_setup.engine, WM_JOB_DONE);
    return step != Step::kFailed && !m_incomplete;
}

bool TimeRangeRun::OpenFile(const TimeRangeClip& clip, uint32_t soundRate) {
    ExportStreams streams;
    streams.video = m_video;
    streams.frameRate = clip.frameRate;
    streams.audioRate = soundRate;
    if (streams.frameRate == 0 ||
        !m_file.Open(NumberedName(m_setup.pathPrefix, m_fileNumber), false, streams)) {
        DebugPrint("AVIFileOpen Fail\n");
        return false;
    }
    return true;
}

TimeRangeRun::Step TimeRangeRun::ExportClip(const TimeRangeClip& clip) {
    FileIOInstance* file = m_card.ClipFile(clip.address);
    // A missing device ends the export as failed, whereas a clip that cannot be parsed is passed
    // over and takes nothing from the skip or length counters.
    if (file == nullptr) {
        return Step::kFailed;
    }
    AVIDec reader(file);
    if (reader.Open("", true) != 0 || reader.GetAviContext() == nullptr) {
        DebugPrint("CSourceBoxCtx::SaveByTime - clip at %llu cannot be read \n",
                   static_cast<unsigned long long>(clip.address));
        return Step::kGoOn;
    }
    const uint32_t soundRate = RecorderSoundRate(reader.GetWaveFormat(), kFallbackSoundRate);
    if (m_file.IsOpen() && m_file.Streams().audioRate != soundRate) {
        Finish(); // a file keeps one sound rate
        ++m_fileNumber;
    }
    if (!m_file.IsOpen() && !OpenFile(clip, soundRate)) {
        m_incomplete = true;
        return Step::kEnd;
    }
    // Frame stamps restart in each clip, so they are raised by the frames already written: after
    // 1500 frames the next clip's records get a shift of 1500.
    const auto shift = static_cast<uint16_t>(m_file.FramesInFile());
    m_card.ReadCardDataBlock(clip.address, m_file.gps, kCardGps, shift);
    m_card.ReadCardDataBlock(clip.address, m_file.gsensor, kCardGSensor, shift);
    // A file without frames takes its headers from this clip. If the clip is skipped entirely, the
    // next one comes here again and replaces them.
    if (shift == 0) {
        m_file.gsensorHeader = {};
        m_card.ReadGSensorHeader(clip.address, reinterpret_cast<uint8_t*>(&m_file.gsensorHeader));
        ClipInfoHeader header{};
        if (BuildCardClipInfoHeader(*file, header)) {
            m_file.infoHeader = header;
        }
    }

    const AviContext& context = *reader.GetAviContext();
    AviChunk* chunk = nullptr;
    Step step = Step::kGoOn;
    uint32_t previousOffset = 0;
    // Built with the rates of the open file, which keeps the frame rate of the clip it was opened
    // for even if this clip's differs.
    ClipSoundInStep inStep(context.index, m_file.Streams().frameRate, m_file.Streams().audioRate);
    uint32_t pictures = 0; // of this clip, copied so far
    for (uint32_t i = 0; i < context.IndexCount() && step == Step::kGoOn; ++i) {
        const AviIndexEntry entry = context.index[i];
        const bool sound = entry.id == kIdAudioWb;
        // A sound chunk ends its second, so with m_skip at 2 everything up to and including the
        // second sound chunk is passed over and copying starts with the pictures after it.
        if (m_skip > 0) {
            if (sound) {
                --m_skip;
            }
            continue;
        }
        if (m_left <= 0) {
            step = Step::kEnd;
            break;
        }
        int written = 0;
        const uint32_t framesBefore = m_file.FramesInFile();
        if (reader.ReadChunkDataByIndex(&chunk, i) == nullptr) {
            if (!sound) {
                m_file.WriteDummyVideo(); // keeps the clip's timing
            }
        } else if (IsVideo(chunk->id) && i > 0 && entry.offset == previousOffset) {
            // Index entries that share an offset point at the same stored picture, as in the
            // seconds RepairIndexBuilder fills up.
            m_file.WriteDummyVideo(); // a repeated frame
        } else if (IsVideo(chunk->id)) {
            written = m_file.WriteVideo(chunk->data, chunk->size);
        } else if (chunk->id == FourCCNumber(kIdAudioWb)) {
            // Sound that cannot be decoded is replaced by one second of zero samples, so later
            // sound is not moved forward.
            if (!DecodeSoundChunk(chunk->data, chunk->size, m_pcm)) {
                m_pcm.assign(PcmBytesPerSecond(soundRate), 0);
            }
            const uint32_t bytes = inStep.BytesToWrite(i, static_cast<uint32_t>(m_pcm.size()), pictures);
            written = m_file.WriteSound(m_pcm.data(), bytes, SoundChunkTrailer(chunk->data + chunk->size));
        }
        // Taken from the file's own count, so dummy pictures are included.
        pictures += m_file.FramesInFile() - framesBefore;
        previousOffset = entry.offset;
        if (written != 0) {
            DebugPrint("CSourceBoxCtx::SaveByTime - write to %s failed \n", m_file.Path().c_str());
            step = Step::kFailed;
        } else if (sound) {
            // An unreadable sound chunk also counts as its second; otherwise the copy would run on
            // past the requested length.
            --m_left;
            PostJobMessage(m_setup.engine, WM_JOB_PROGRESS);
        }
    }
    reader.FreeChunk(chunk);
    return step;
}

} // namespace

TimeRange TimeRange::FromJobValues(const std::array<uint32_t, 5>& values) {
    TimeRange range;
    range.skipSeconds = JoinHalves(values[0], values[1]);
    range.lengthSeconds = JoinHalves(values[2], values[3]);
    range.clipsToPass = values[4];
    return range;
}

bool ExportTimeRange(const TimeRangeSetup& setup, TimeRangeCard& card,
                     const std::vector<TimeRangeClip>& clips) {
    TimeRangeRun run(setup, card);
    return run.Run(clips);
}
