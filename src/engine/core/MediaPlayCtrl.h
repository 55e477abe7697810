#pragma once

#include "core/ClipGSensorData.h"
#include "core/EventMarkTable.h"
#include "core/FrameDescriptor.h"
#include "core/GpsValEntry.h"
#include "core/KVFileInfo.h"
#include "core/ListFileInfo.h"
#include "core/PlayCtrl.h"
#include "core/PlayCtrlEvent.h"
#include "core/RecordingCodecPool.h"
#include "recorder/KVAVICodec.h"
#include "recorder/KVCardAVICodec.h"
#include "video/CVideoCtxOutput.h"
#include "video/ChannelVideoOutput.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CABuffer2;
class CVBuffer2;
class DSoundOut;
class KVCtrl;
class PlayCtrlManager;

// The player of one camera channel (0 main camera, 1 sub camera). On top of the
// player base it holds the recording codecs of both source types (files on the
// PC, clips on the memory card), the channel's own file list, and hands the
// frames that the base finds due to the channel's outputs: pictures into the
// channel's video buffer and on to its video output, sound (master only, normal
// speed only) into the audio buffer and on to the sound output. The master
// player by itself loads each clip's GPS track and acceleration samples and reports to the
// main window through the engine object; every report carries copies of its
// data.
//
// Threads: the setup and list operations run on the thread that calls the
// player interface, or on the thread of the play manager; OnVideoFrame and
// OnAudioFrame run on the play thread; OnEvent on the thread that raised the
// event. The info codec serves one caller at a time.
class MediaPlayCtrl : public PlayCtrl {
public:
    enum SourceType : int32_t { kSourceFiles = 1, kSourceCard = 2 };

    // The header a file recording needs to be loaded by LoadFile.
    static constexpr uint8_t kPlayableResolutionCode = 5;
    // The GPS position is held this many frames after the track's last sample.
    static constexpr uint32_t kGpsHoldFrames = 60;

    // Card clips are read through the process's card reader (QDiskSystem::Instance);
    // the sound output is the program's (TheSoundOut).
    MediaPlayCtrl(KVCtrl* engine, uint32_t channel, PlayCtrlManager* manager);
    ~MediaPlayCtrl() override;
    MediaPlayCtrl(const MediaPlayCtrl&) = delete;
    MediaPlayCtrl& operator=(const MediaPlayCtrl&) = delete;

    // --- setup ---
    // Releases the base's decoders, empties the file list and gives the base the
    // ring of the chosen pool: 2 card clips, any other value files (type 1).
    void SetSourceType(int32_t type);
    int32_t GetSourceType() const { return m_sourceType; }
    // The master plays sound and reports to the main window.
    void SetMasterFlag(uint8_t flag);
    bool IsMaster() const { return m_master != 0; }
    // Called first with every player event.
    void SetEventCallback(PlayerEventCallback callback, void* context);
    // The channel's video output; null shows nothing (frames are still accounted).
    void SetVideoCtx(CVideoCtx* context);
    // Any other output in its place (tests, other views).
    void SetVideoOutput(ChannelVideoOutput* output);
    // Each buffer given begins a fresh fill: its next frame goes to its block's
    // start. A picture (or sound) reaches its output only through its buffer.
    void SetBuffers(CVBuffer2* video, CABuffer2* audio);
    // In place of the program's sound output (tests); null plays no sound.
    void SetSoundOut(DSoundOut* output) { m_soundOut = output; }
    uint32_t GetChannel() const { return m_channel; }
    PlayCtrlManager* GetManager() const { return m_manager; }

    // --- file list ---
    // Empties the file list (not the base's play list) and adds the recording at
    // path when it is one of the recorder's: a file with a full clip header of
    // resolution code 5, or a card clip (by name) with a header of exactly 177
    // bytes. Gives the number of files listed, 0 or 1.
    int32_t LoadFile(const std::string& path);
    // Empties the file list and the base's play list.
    void ClearFileList();
    // Appends the record, and its list tail to the base's play list. Returns 0.
    int32_t AddFile(const KVFileInfo& file);
    const std::vector<KVFileInfo>& GetFileList() const { return m_files; }
    // The player's own list of a folder's ".avi" files of its channel (type 1) or
    // of the card's clips of its camera (type 2), sorted by start and made the
    // base's play list. Returns the size of the file list.
    int32_t LoadFileList(const std::string& folder);
    // Appends a folder's recording files (see ListRecordingFiles; size = bytes).
    // Returns the size of `out` afterwards.
    static int32_t EnumFiles(const std::string& folder, std::vector<ListFileInfo>& out, int32_t mode);

    // --- metadata of any clip of the file list ---
    // Opens entry `index` in the info codec of the source type (closing what it
    // held); null when the index is outside the list or the open fails.
    KVAVICodecInstance* OpenInfoCodec(int32_t index);
    // Closes the info codec that `codec` belongs to; other pointers are ignored.
    void CloseInfoCodec(KVAVICodecInstance* codec);
    // The GPS samples of `count` entries from `first`, in list order, each
    // entry's frame indexes its own. Empty without an engine object or for count
    // < 1.
    std::vector<_GpsValEntry> GetGPSData(int32_t first, int32_t count);
    // The user-data blocks of entry `index` (see KVAVICodec::LoadUserDataBlocks);
    // -1 for a bad index or source type or a clip that cannot be opened.
    int32_t LoadUserData(int32_t index, uint32_t** blockIndex, uint32_t* indexBytes, uint8_t** data,
                         uint32_t* dataBytes);

    // --- the current clip ---
    // The track of the current clip, cursor at its first sample; -1 without
    // engine object.
    int32_t LoadGPSTrack();
    // Loads and scales the acceleration data and reports it; -1 without engine
    // object.
    int32_t LoadGSensorBlock();
    // The clip header and start of the current clip: 0, or -1 (start then 0).
    int32_t ReadInfoHeader();
    int64_t GetClipStart() const { return m_clipStart; }
    uint32_t GetLastFrameIndex() const { return m_lastFrameIndex; }
    const std::vector<_GpsValEntry>& GetGpsTrack() const { return m_gpsTrack; }
    KVAVICodecInstance* GetMetadata() const { return m_metadata; }

protected:
    int32_t OnVideoFrame(VideoFrame* frame) override;
    int32_t OnAudioFrame(AudioFrame* frame, int64_t* latency) override;
    int32_t OnEvent(int32_t event, void* parameter) override;

private:
    int32_t LoadFileRecording(const std::string& path);
    int32_t LoadCardRecording(const std::string& path);
    int32_t ListFolderRecordings(const std::string& folder);
    int32_t ListCardRecordings();
    // Sets the descriptor's GPS state from the sample at the cursor for `frame`;
    // advance: move the cursor on after a used sample.
    void ApplyGpsSample(uint32_t frame, _frame_t& out, bool advance);
    void Post(uint32_t message, intptr_t lParam);
    void OnClipOpened(const MediaDecoderInstance* decoder);
    void OnSeekDone(uint32_t frame);
    void StopSound();
    void ClearSnapshotNotice();

    KVCtrl* const m_engine;
    const uint32_t m_channel;
    PlayCtrlManager* const m_manager;

    int32_t m_sourceType = kSourceFiles;
    KVAVICodecInstance* m_metadata = nullptr;
    RecordingCodecPool<KVAVICodec> m_filePool;
    RecordingCodecPool<KVCardAVICodec> m_cardPool;

    std::vector<uint8_t> m_infoHeader; // the current clip's ClipInfoHeader, or empty
    int64_t m_clipStart = 0;
    uint32_t m_lastFrameIndex = 0;

    std::vector<_GpsValEntry> m_gpsTrack;
    size_t m_gpsCursor = 0;
    std::vector<KVFileInfo> m_files;

    _frame_t m_videoFrame;
    _frame_t m_audioFrame;
    CVBuffer2* m_videoBuffer = nullptr;
    CABuffer2* m_audioBuffer = nullptr;
    std::unique_ptr<CVideoCtxOutput> m_videoCtx;
    ChannelVideoOutput* m_videoOutput = nullptr;
    DSoundOut* m_soundOut = nullptr;

    ClipGSensorData m_gsensor;

    std::atomic<uint8_t> m_master{1};
    PlayerEventCallback m_callback = nullptr;
    void* m_callbackContext = nullptr;
    EventMarkTable m_marks;
};
