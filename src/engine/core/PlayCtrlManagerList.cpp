// Two-channel play manager: sources, the play list and the card's clips.
#include "CardLayout.h"
#include "DebugLog.h"
#include "EventMutex.h"
#include "QDiskSystem.h"
#include "RecorderRecords.h"
#include "core/ClipRecord.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlManager.h"
#include "core/RecordingFolder.h"
#include "recorder/KVCardAVICodec.h"

#include <cstring>
#include <optional>

namespace {

// Builds the play list from a card, a folder or given files, and hands its clips to the two
// players. CheckKVFileEntry puts card clips into m_list, while folders and paths become a list of
// recordings. Both routes meet in LoadFileListLocked, which fills the players' lists and notes the
// last group. Public methods take m_opLock, a plain std::mutex, so code already holding it must
// call the Locked variants.
constexpr char kSubClipPrefix[4] = {'S', 'L', 'A', 'V'};

// The table entry's name and extension as text ("PICT0001AVI"), up to a zero byte.
std::string ClipName(const DirFileEntry& entry) {
    char text[sizeof entry.name + sizeof entry.ext];
    std::memcpy(text, entry.name, sizeof entry.name);
    std::memcpy(text + sizeof entry.name, entry.ext, sizeof entry.ext);
    // The two fields sit side by side with no terminator of their own, so the scan is bounded by
    // the buffer; a zero byte inside the name also cuts off the extension.
    return std::string(text, strnlen(text, sizeof text));
}

uint32_t ChannelOfCamera(uint8_t camera) {
    return camera == kCameraSub || camera == kCameraSubAlt ? 1 : 0;
}

// The clip record of the recording open in `codec`, with the table entry's index
// and lock flags put into its header; none without a usable header.
std::optional<KVFileInfo> ReadCardClip(KVCardAVICodec& codec, const DirFileEntry& entry,
                                       const std::string& name, uint32_t channel) {
    uint32_t size = 0;
    uint8_t* header = codec.GetInfoHeader(&size);
    if (header == nullptr) {
        return std::nullopt;
    }
    std::optional<KVFileInfo> clip;
    if (size >= sizeof(ClipInfoHeader)) {
        header[offsetof(ClipInfoHeader, entryIndex)] = entry.tableIndex;
        header[offsetof(ClipInfoHeader, lockByte)] = entry.lockFlags;
        KVFileInfo record;
        if (MakeClipRecord(header, size, name, channel, record)) {
            clip = record;
        } else {
            DebugPrint(" CheckKVFileEntry() - %s has no frame rate \n", name.c_str());
        }
    }
    // The buffer has to go back to the codec, so a header that is too short or gives no record
    // must come through here too; an early return above would leak it.
    codec.FreeData(header);
    return clip;
}

} // namespace

void PlayCtrlManager::SetSourceType(int32_t type) {
    std::lock_guard lock(m_opLock);
    m_nSourceType.store(type);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c)) {
            m_pPlayer[static_cast<size_t>(c)]->SetSourceType(type);
        }
    }
}

int32_t PlayCtrlManager::Open(const std::string& folder) {
    std::lock_guard lock(m_opLock);
    return OpenLocked(folder);
}

int32_t PlayCtrlManager::OpenLocked(const std::string& folder) {
    // For a card the folder is ignored and no files are passed, because CheckKVFileEntry puts the
    // clips into m_list; this branch therefore does not call Clear.
    if (m_nSourceType.load() == kSourceCard) {
        m_list.SetSourceKind(PlayList::kKindCard);
        return LoadFileListLocked({});
    }
    m_list.Clear();
    if (folder.empty()) {
        return 0;
    }
    std::vector<ListFileInfo> listed;
    if (MediaPlayCtrl::EnumFiles(folder, listed, kListZebThenAvi) == 0) {
        return 0;
    }
    std::vector<RecordingFile> files;
    files.reserve(listed.size());
    for (const ListFileInfo& item : listed) {
        files.push_back({item.path, item.size});
    }
    m_list.SetSourceKind(PlayList::kKindUnknown);
    return LoadFileListLocked(files);
}

int32_t PlayCtrlManager::OpenFolder(std::vector<std::string> paths) {
    std::lock_guard lock(m_opLock);
    if (m_nSourceType.load() != kSourceFiles) {
        return 0;
    }
    m_list.Clear();
    // Open would lock m_opLock a second time, which a std::mutex does not allow. Two or more paths
    // go to ListGivenFiles even if one is a folder.
    if (paths.size() == 1 && IsFolderPath(paths[0])) {
        return OpenLocked(paths[0]);
    }
    const std::vector<RecordingFile> files = PlayList::ListGivenFiles(paths);
    if (files.empty()) {
        return 0;
    }
    m_list.SetSourceKind(PlayList::kKindUnknown);
    return LoadFileListLocked(files);
}

int32_t PlayCtrlManager::LoadFileList(const std::vector<RecordingFile>& files) {
    std::lock_guard lock(m_opLock);
    return LoadFileListLocked(files);
}

int32_t PlayCtrlManager::LoadFileListLocked(const std::vector<RecordingFile>& files) {
    // The first callback empties the players' own lists; the second adds a clip to the player of
    // its channel and drops it when that channel has no player.
    const ClipHandOff handOff{[this] {
                                  for (MediaPlayCtrl* player : m_pPlayer) {
                                      if (player != nullptr) {
                                          player->ClearFileList();
                                      }
                                  }
                              },
                              [this](uint32_t channel, const KVFileInfo& clip) {
                                  if (channel < kChannelCount && m_pPlayer[channel] != nullptr) {
                                      m_pPlayer[channel]->AddFile(clip);
                                  }
                              }};
    const int32_t count = m_list.LoadFileList(m_nSourceType.load(), files, handOff);
    // OnPlayEnded compares the current group with this value to choose between the next group and
    // the end of play, so it must follow each load.
    m_nLastGroup.store(m_list.GetLastGroup());
    return count;
}

void PlayCtrlManager::CheckKVFileEntry() {
    std::lock_guard lock(m_opLock);
    m_list.Clear();
    QDiskSystem& reader = QDiskSystem::Instance();
    const CardOperation listing(reader); // the card's identity once, not at every clip
    std::vector<DirFileEntry>& table = reader.GetFileEntries();
    std::vector<DirFileEntry> subEntries;
    KVCardAVICodec mainCodec(&reader);
    KVCardAVICodec subCodec(&reader);
    uint16_t number = 0;
    // The number moves on even when a file is skipped, so it follows the table position: if entry
    // 1 cannot be opened, entry 2 is still numbered 2. Being 16 bits wide, it wraps to 0 after
    // 65535.
    for (size_t k = 0; k < table.size(); ++k, ++number) {
        DirFileEntry entry;
        {
            // The reader's windows span the whole clip file, in bytes.
            EventMutexLock tableLock(&reader.TableLock());
            table[k].playManagerWord = number;
            table[k].windowSize = card::kClipBytes;
            // The copy is read without the lock from here on, and it keeps the original
            // startOffset for putting back later.
            entry = table[k];
        }
        const std::string name = ClipName(entry);
        if (mainCodec.AVIDec::Open(name, false) != 0) {
            continue;
        }
        ClipInfoBlock block{};
        if (mainCodec.ReadInfoBlock(reinterpret_cast<uint8_t*>(&block)) != 0) {
            mainCodec.AVIDec::Close();
            continue;
        }
        const std::optional<KVFileInfo> mainClip =
            ReadCardClip(mainCodec, entry, name, ChannelOfCamera(block.camera));
        std::optional<KVFileInfo> subClip;
        if (block.camera == kCameraMainWithSub && block.subRecordingOffset > 0) {
            // The reader opens a window where the entry's start offset says.
            {
                EventMutexLock tableLock(&reader.TableLock());
                table[k].startOffset = block.subRecordingOffset;
            }
            const bool opened = subCodec.AVIDec::Open(name, false) == 0;
            {
                EventMutexLock tableLock(&reader.TableLock());
                // Put back before the result is looked at, so a failed open does not leave the
                // entry pointing at the sub recording.
                table[k].startOffset = entry.startOffset;
            }
            if (!opened) {
                DebugPrint(" CheckKVFileEntry() - One Channel \n");
            } else {
                DirFileEntry copy = entry;
                // Only the first four characters change, so PICT0001AVI gives SLAV0001AVI and the
                // number still matches the main clip's.
                std::memcpy(copy.name, kSubClipPrefix, sizeof kSubClipPrefix);
                copy.startOffset = block.subRecordingOffset;
                copy.playManagerWord = number;
                subClip = ReadCardClip(subCodec, entry, ClipName(copy), 1);
                // Added to the reader only after the loop, whose bound is table.size(). The copy
                // is kept even when no clip record could be made.
                subEntries.push_back(copy);
                subCodec.AVIDec::Close();
            }
        }
        // Camera byte 2 says the file's own clip is the main camera's.
        const bool ownIsSub = mainClip && mainClip->channel == 1;
        // A file whose own clip is on channel 1 has no main clip. Either pointer may be null, or
        // both; they point into this pass's optionals and end with it.
        const KVFileInfo* main = mainClip && !ownIsSub ? &*mainClip : nullptr;
        const KVFileInfo* sub = ownIsSub ? &*mainClip : (subClip ? &*subClip : nullptr);
        m_list.AppendCardFile(main, sub);
        mainCodec.AVIDec::Close();
    }
    EventMutexLock tableLock(&reader.TableLock());
    for (const DirFileEntry& copy : subEntries) {
        reader.AddFileEntry(copy);
    }
}

int32_t PlayCtrlManager::LoadFile(const std::string& path) {
    std::lock_guard lock(m_opLock);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c)) {
            m_pPlayer[static_cast<size_t>(c)]->LoadFile(path);
        }
    }
    return 0;
}

int32_t PlayCtrlManager::Close() {
    std::lock_guard lock(m_opLock);
    // Comes first so that end reports from players being closed find no pending count, and a step
    // already asked for is not run once the lock is free.
    CancelNextStep();
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c)) {
            MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)];
            player->Close();
            player->ClearList();
        }
    }
    m_list.SetSourceKind(PlayList::kKindUnknown);
    return 0;
}

std::vector<std::string> PlayCtrlManager::GetSkippedFiles() {
    std::lock_guard lock(m_opLock);
    return m_list.SkippedFiles();
}

const uint8_t* PlayCtrlManager::GetFirstEntry(const _channel_info** entry) {
    std::lock_guard lock(m_opLock);
    return m_list.GetFirstEntry(entry);
}

const uint8_t* PlayCtrlManager::GetNextEntry(int32_t /*unused*/, const _channel_info** entry) {
    std::lock_guard lock(m_opLock);
    // The caller passes no position, so the walk goes on from the one kept in m_list, which all
    // callers share.
    return m_list.GetNextEntry(entry);
}
