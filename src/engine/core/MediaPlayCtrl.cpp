// Channel player: codec pools, the channel's file list, folder listing and the
// metadata of any listed clip.
#include "core/MediaPlayCtrl.h"

#include "DebugLog.h"
#include "QDiskSystem.h"
#include "RecorderRecords.h"
#include "core/ClipGpsData.h"
#include "core/ClipRecord.h"
#include "core/ClipUserData.h"
#include "core/KVCtrl.h"
#include "core/RecordingFileClip.h"
#include "core/RecordingFolder.h"
#include "sound/DSoundOut.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr uint64_t kBytesPerMiB = 1'048'576;
constexpr size_t kInfoHeaderSize = sizeof(ClipInfoHeader);

// The values are matched by position, so their order must follow the declaration order in
// ListFileInfo; swapping two neighbours of the same type would still compile.
ListFileInfo TailOf(const KVFileInfo& file) {
    return ListFileInfo{file.path, file.size, file.start, file.end, file.channel, file.group, file.listIndex};
}

// Caps instead of wrapping: 70000 MiB is stored as 65535, where a plain cast would give 4464.
uint16_t HeadSizeOf(uint64_t mib) {
    return static_cast<uint16_t>(std::min<uint64_t>(mib, UINT16_MAX));
}

// The header through the codec, copied; empty when there is none.
std::vector<uint8_t> InfoHeaderOf(KVAVICodecInstance& codec) {
    uint32_t size = 0;
    uint8_t* header = codec.GetInfoHeader(&size);
    std::vector<uint8_t> bytes;
    if (header != nullptr) {
        // The buffer has to go back to the codec through FreeData, so the bytes are copied first;
        // the copy stays valid after the codec is closed.
        bytes.assign(header, header + size);
        codec.FreeData(header);
    }
    return bytes;
}

// The clip's end rounded down, as a single loaded recording reports it.
void EndRoundedDown(KVFileInfo& file) {
    // Whole-number division: 1799 frames at 30 per second give 59 seconds. A frame rate of 0 would
    // divide by zero, so callers run this only after MakeClipRecord has succeeded.
    file.end = file.start + file.FrameCount() / file.FrameRate();
}

// Any channel other than 0 is matched against the two sub camera codes.
bool CameraOfChannel(uint8_t camera, uint32_t channel) {
    if (channel == 0) {
        return camera == kCameraMain || camera == kCameraMainWithSub;
    }
    return camera == kCameraSub || camera == kCameraSubAlt;
}

} // namespace

// Gives the base no decoders and leaves m_metadata null; SetSourceType supplies both.
MediaPlayCtrl::MediaPlayCtrl(KVCtrl* engine, uint32_t channel, PlayCtrlManager* manager)
    : m_engine(engine), m_channel(channel), m_manager(manager) {
    m_soundOut = &TheSoundOut();
    m_soundOut->Init(nullptr);
}

MediaPlayCtrl::~MediaPlayCtrl() {
    // The base holds decoders that live in this class's pools. Members are destroyed before the
    // base class, so the decoders must be released here, while the pools still exist.
    CloseDecoders();
}

void MediaPlayCtrl::SetSourceType(int32_t type) {
    // The base must let go of the old pool's decoders before it is given others. The list is
    // emptied too, because its paths are file paths for one type and card clip names for the
    // other.
    CloseDecoders();
    m_files.clear();
    if (type == kSourceCard) {
        m_sourceType = kSourceCard;
        m_metadata = &m_cardPool.First();
        SetDecoders(m_cardPool.Decoders());
    } else {
        m_sourceType = kSourceFiles;
        m_metadata = &m_filePool.First();
        SetDecoders(m_filePool.Decoders());
    }
}

void MediaPlayCtrl::SetMasterFlag(uint8_t flag) {
    m_master = flag;
    SetAudioEnabled(flag != 0);
}

void MediaPlayCtrl::SetEventCallback(PlayerEventCallback callback, void* context) {
    m_callback = callback;
    m_callbackContext = context;
}

void MediaPlayCtrl::SetVideoCtx(CVideoCtx* context) {
    // Cleared first because it may point to the wrapper that the next line destroys.
    m_videoOutput = nullptr;
    m_videoCtx = context != nullptr ? std::make_unique<CVideoCtxOutput>(*context) : nullptr;
    m_videoOutput = m_videoCtx.get();
}

void MediaPlayCtrl::SetVideoOutput(ChannelVideoOutput* output) {
    // The caller keeps ownership of this output. It is set before the reset, so the pointer does
    // not refer to the destroyed wrapper in between.
    m_videoOutput = output;
    m_videoCtx.reset();
}

// Either buffer may be null. Begin ties a given buffer to this player's own frame descriptor.
void MediaPlayCtrl::SetBuffers(CVBuffer2* video, CABuffer2* audio) {
    m_videoBuffer = video;
    m_audioBuffer = audio;
    if (video != nullptr) {
        video->Begin(m_videoFrame);
    }
    if (audio != nullptr) {
        audio->Begin(m_audioFrame);
    }
}

// The helpers' -1 is dropped: the result is the list size, so a recording that was refused shows
// as 0.
int32_t MediaPlayCtrl::LoadFile(const std::string& path) {
    m_files.clear();
    if (m_sourceType == kSourceFiles) {
        LoadFileRecording(path);
    } else if (m_sourceType == kSourceCard) {
        LoadCardRecording(path);
    }
    return static_cast<int32_t>(m_files.size());
}

int32_t MediaPlayCtrl::LoadFileRecording(const std::string& path) {
    // A codec of its own, so probing the file does not disturb the pools' decoders or the info
    // codec.
    KVAVICodec codec;
    if (codec.Open(path, true) != 0) {
        return -1;
    }
    const std::vector<uint8_t> header = InfoHeaderOf(codec);
    codec.AVIDec::Close();
    if (header.empty()) {
        return -1;
    }
    // Must come before the resolution test, which reads at a fixed offset and would run past the
    // end of a shorter header.
    if (header.size() < kInfoHeaderSize) {
        DebugPrint("MediaPlayCtrl::LoadFile - %s is Old KV AVI Header Format \n", path.c_str());
        return -1;
    }
    if (header[offsetof(ClipInfoHeader, resolutionCode)] != kPlayableResolutionCode) {
        return -1;
    }
    KVFileInfo file;
    if (!MakeClipRecord(header.data(), header.size(), path, m_channel, file)) {
        DebugPrint("MediaPlayCtrl::LoadFile - %s has no frame rate \n", path.c_str());
        return -1;
    }
    std::error_code error;
    // The error_code form does not throw; a file whose size cannot be read is listed with size 0.
    // Otherwise it is rounded down, so 5,000,000 bytes count as 4 MiB.
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    const uint64_t mib = error ? 0 : bytes / kBytesPerMiB;
    // The size on disk and a cleared lock byte replace what the record took from the header.
    file.SetSizeField(HeadSizeOf(mib));
    file.head[KVFileInfo::kHeadLockFlags] = 0;
    file.size = static_cast<int64_t>(mib);
    EndRoundedDown(file);
    m_files.push_back(file);
    OpenFile(path); // single-file play: the base refuses it in its multi-clip mode
    return 0;
}

int32_t MediaPlayCtrl::LoadCardRecording(const std::string& path) {
    KVCardAVICodec codec;
    if (codec.Open(path, true) != 0) {
        return -1;
    }
    const std::vector<uint8_t> header = InfoHeaderOf(codec);
    codec.AVIDec::Close();
    KVFileInfo file;
    // A card clip must match the header size exactly, where a file may have a longer one. Unlike
    // LoadFileRecording, this keeps the header's size and lock flags and does not open the clip
    // for play.
    if (header.size() != kInfoHeaderSize ||
        !MakeClipRecord(header.data(), header.size(), path, m_channel, file)) {
        DebugPrint("%s is not KV AVI format \n", path.c_str());
        return -1;
    }
    EndRoundedDown(file);
    m_files.push_back(file);
    return 0;
}

void MediaPlayCtrl::ClearFileList() {
    m_files.clear();
    ClearList();
}

// Adds to both lists, so that an index means the same entry in each as long as they were in step
// before.
int32_t MediaPlayCtrl::AddFile(const KVFileInfo& file) {
    m_files.push_back(file);
    AddEntry(TailOf(file));
    return 0;
}

int32_t MediaPlayCtrl::EnumFiles(const std::string& folder, std::vector<ListFileInfo>& out, int32_t mode) {
    std::vector<FolderFileEntry> found;
    ListRecordingFiles(folder, mode, found);
    for (const FolderFileEntry& entry : found) {
        ListFileInfo item;
        item.path = entry.path;
        // Holds bytes here, although the field otherwise means MiB; ListFolderRecordings passes it
        // on to ReadRecordingFileClip. Start, end and channel keep their defaults.
        item.size = entry.bytes;
        out.push_back(std::move(item));
    }
    return static_cast<int32_t>(out.size());
}

int32_t MediaPlayCtrl::LoadFileList(const std::string& folder) {
    m_files.clear();
    if (m_sourceType == kSourceFiles) {
        ListFolderRecordings(folder);
    } else if (m_sourceType == kSourceCard) {
        ListCardRecordings();
    }
    // Stable, so recordings with the same start stay in the order in which they were listed.
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const KVFileInfo& a, const KVFileInfo& b) { return a.start < b.start; });
    if (m_files.empty()) {
        ClearList();
    } else {
        // The base gets its own copies in the sorted order, so its indexes match those of m_files.
        std::vector<ListFileInfo> list;
        list.reserve(m_files.size());
        for (const KVFileInfo& file : m_files) {
            list.push_back(TailOf(file));
        }
        SetList(list);
    }
    return static_cast<int32_t>(m_files.size());
}

int32_t MediaPlayCtrl::ListFolderRecordings(const std::string& folder) {
    std::vector<ListFileInfo> found;
    EnumFiles(folder, found, kListAvi);
    for (const ListFileInfo& entry : found) {
        KVFileInfo file;
        // The folder holds recordings of both cameras, so those of the other channel are dropped
        // here, as are files that cannot be read as a recording.
        if (ReadRecordingFileClip(entry.path, entry.size, file) && file.channel == m_channel) {
            m_files.push_back(file);
        }
    }
    return static_cast<int32_t>(m_files.size());
}

int32_t MediaPlayCtrl::ListCardRecordings() {
    QDiskSystem& reader = QDiskSystem::Instance();
    std::vector<DirFileEntry> entries;
    {
        // Held only while the table is copied; the clips are then opened from the copy without
        // keeping other users of the table waiting.
        EventMutexLock lock(&reader.TableLock());
        entries = reader.GetFileEntries();
    }
    for (const DirFileEntry& entry : entries) {
        // Takes the whole fixed-size field, so the name needs no terminating zero.
        const std::string name(entry.name, sizeof entry.name);
        KVCardAVICodec codec;
        if (codec.Open(name, false) != 0) {
            continue;
        }
        ClipInfoBlock block{};
        // Block and header are both fetched before any test, so the single Close below serves
        // every outcome.
        const bool blockRead = codec.ReadInfoBlock(reinterpret_cast<uint8_t*>(&block)) == 0;
        std::vector<uint8_t> header = InfoHeaderOf(codec);
        codec.AVIDec::Close();
        if (!blockRead || block.signature != kClipInfoSignature ||
            !CameraOfChannel(block.camera, m_channel)) {
            continue;
        }
        if (header.size() != kInfoHeaderSize) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is not KV AVI format \n", name.c_str());
            continue;
        }
        // The card table's index and lock flags override those recorded in the clip. They are
        // patched in after the size check, which keeps the writes inside the header, and before
        // MakeClipRecord builds the record from it.
        header[offsetof(ClipInfoHeader, entryIndex)] = entry.tableIndex;
        header[offsetof(ClipInfoHeader, lockByte)] = entry.lockFlags;
        KVFileInfo file;
        if (!MakeClipRecord(header.data(), header.size(), name, m_channel, file)) {
            continue;
        }
        EndRoundedDown(file);
        m_files.push_back(file);
    }
    return static_cast<int32_t>(m_files.size());
}

// A pool has one info codec, so each call closes the clip opened before, and a pointer returned
// earlier then refers to the new clip. Callers finish with one entry before opening the next.
KVAVICodecInstance* MediaPlayCtrl::OpenInfoCodec(int32_t index) {
    // The negative test comes first, since the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= m_files.size()) {
        return nullptr;
    }
    const std::string& path = m_files[static_cast<size_t>(index)].path;
    if (m_sourceType == kSourceFiles) {
        KVAVICodec& codec = m_filePool.InfoCodec();
        codec.AVIDec::Close();
        return codec.Open(path, true) == 0 ? &codec : nullptr;
    }
    if (m_sourceType == kSourceCard) {
        KVCardAVICodec& codec = m_cardPool.InfoCodec();
        codec.AVIDec::Close();
        return codec.Open(path, true) == 0 ? &codec : nullptr;
    }
    return nullptr;
}

void MediaPlayCtrl::CloseInfoCodec(KVAVICodecInstance* codec) {
    if (codec == nullptr) {
        return;
    }
    // The pool is found from the pointer, not from m_sourceType, so the right codec is closed even
    // if the source type has changed since it was opened.
    if (m_filePool.IsInfoCodec(codec)) {
        m_filePool.InfoCodec().AVIDec::Close();
    } else if (m_cardPool.IsInfoCodec(codec)) {
        m_cardPool.InfoCodec().AVIDec::Close();
    }
}

std::vector<_GpsValEntry> MediaPlayCtrl::GetGPSData(int32_t first, int32_t count) {
    if (m_engine == nullptr) {
        return {};
    }
    // The collector reaches the clips only through these two callbacks, so it needs to know
    // neither the source type nor the pools.
    return CollectGpsSamples(
        first, count, [this](int32_t index) { return OpenInfoCodec(index); },
        [this](KVAVICodecInstance* codec) { CloseInfoCodec(codec); });
}

int32_t MediaPlayCtrl::LoadUserData(int32_t index, uint32_t** blockIndex, uint32_t* indexBytes,
                                    uint8_t** data, uint32_t* dataBytes) {
    // Unlike GetGPSData, this needs no engine object and hands over the list and source type
    // instead of the info codec callbacks.
    return LoadClipUserData(m_files, index, m_sourceType, blockIndex, indexBytes, data, dataBytes);
}
