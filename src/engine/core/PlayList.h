#pragma once

#include "core/ChannelInfo.h"
#include "core/KVFileInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One recording file offered to the play list: its path and its size in bytes.
struct RecordingFile {
    std::string path;
    int64_t sizeBytes = 0;
};

// Where the finished list goes: every channel player's clip list is emptied
// (ClearFileList), then each clip, in play-list order, is given to the player of
// its channel (AddFile; the play manager passes over a channel without a player).
struct ClipHandOff {
    std::function<void()> clearLists;
    std::function<void(uint32_t channel, const KVFileInfo& clip)> addClip;
};

// The play list of both cameras: entries pairing the main and sub camera's clip of
// one time slot, ordered by start, cut into groups of entries recorded without a
// break, with the clips of a group aligned in time. The play manager owns one and
// forwards its list operations here; its CheckKVFileEntry puts each card file's
// clips in with AppendCardFile. No lock: the list is built while the players are
// closed and only read while they play.
class PlayList {
public:
    enum SourceKind : int32_t { kKindUnknown = 0, kKindAviFiles = 1, kKindZebFiles = 2, kKindCard = 3 };
    static constexpr int32_t kSourceFiles = 1; // the play manager's source types
    static constexpr int32_t kSourceCard = 2;

    // Pairing: clips of the two cameras share an entry when their starts lie at
    // most this far apart, and their ends at most kPairEndSeconds.
    static constexpr int64_t kPairStartSeconds = 4;
    static constexpr int64_t kPairEndSeconds = 14;
    // A clip starting this far from the previous clip's end begins a new group.
    static constexpr int64_t kGroupBreakSeconds = 2;
    // A clip that overlaps the previous one of its group by at most this much is moved behind it.
    static constexpr int64_t kMaxAlignSeconds = 5;

    // The files of a list of paths, as the play manager's OpenFolder takes them:
    // each path that names an existing regular file, with its size.
    static std::vector<RecordingFile> ListGivenFiles(const std::vector<std::string>& paths);

    // Empties the list and forgets the files passed over; the source kind and the
    // last group stay.
    void Clear();
    void SetSourceKind(int32_t kind) { m_sourceKind = kind; }
    int32_t GetSourceKind() const { return m_sourceKind; }

    // The whole load: with source type 1 the files are read and paired into the list
    // first; with the card's type the entries already there are completed. Then the
    // list is ordered, grouped and aligned and each clip handed out (the players'
    // lists are emptied also for an empty list). Returns the number of entries.
    int32_t LoadFileList(int32_t sourceType, const std::vector<RecordingFile>& files,
                         const ClipHandOff& handOff);

    // Reads each recording file and pairs its clip into the list. While the source
    // kind is unknown, the first file with the extension "avi" or "zeb" sets it and
    // files with other extensions are passed over. Unreadable files are skipped;
    // the recording files (".avi", ".zeb") among them are kept for SkippedFiles.
    // Returns the number of clips taken.
    size_t AddRecordingFiles(const std::vector<RecordingFile>& files);
    // The paths of the recording files that gave no clip since the last Clear.
    const std::vector<std::string>& SkippedFiles() const { return m_skipped; }
    // Puts the clip into the first entry whose clip starts at most 4 s and ends at
    // most 14 s away from it and has no clip of its channel yet, or into a new entry.
    void AddClip(const KVFileInfo& clip);
    // A card entry, made by the play manager; one without a clip is refused.
    bool AppendEntry(const _channel_info& entry);
    // The entries of one card file: its main-camera clip and the sub camera's clip
    // stored behind it (either may be null). Clips whose times overlap (ends
    // included) share one entry; a sub clip overlapping no main clip gets an entry
    // of its own, after the main clip's, so that it is still played. Returns the
    // number of entries appended.
    int32_t AppendCardFile(const KVFileInfo* main, const KVFileInfo* sub);

    // Orders, groups and aligns the list, numbers each channel's clips and hands the
    // clips out (each with its entry's list index); returns the number of entries.
    int32_t Complete(const ClipHandOff& handOff);

    const std::vector<_channel_info>& GetEntryList() const { return m_entries; }
    int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
    // Group number of the last entry after the last non-empty load.
    int32_t GetLastGroup() const { return m_lastGroup; }

    // Walks the entries: the 32-byte head of the entry's first present channel with
    // the whole entry's MiB in bytes 20-21, good until the next call; null
    // past the last entry. The entry itself goes to *entry when entry is given,
    // valid until the list is rebuilt.
    const uint8_t* GetFirstEntry(const _channel_info** entry);
    const uint8_t* GetNextEntry(const _channel_info** entry);

    // `start` of the first entry of the group; 0 when there is none.
    int64_t GetGroupStartTime(int32_t group) const;
    // `start` of the entry; 0 for an index outside the list.
    int64_t GetEntryStartTime(int32_t index) const;
    // Where the group's first entry is, or the entry count if the group has none.
    int32_t FindGroupIndex(int32_t group) const;

    // True when a's recorded start (head of its first present channel) is before b's.
    static bool CompareEntries(const _channel_info& a, const _channel_info& b);

private:
    void SortEntries();
    void RegroupEntries();
    void NumberClips();
    void NumberGroups();
    void SyncClipStartTime();
    int32_t HandOut(const ClipHandOff& handOff);

    std::vector<_channel_info> m_entries;
    std::vector<std::string> m_skipped;
    int32_t m_sourceKind = kKindUnknown;
    int32_t m_lastGroup = 0;
    size_t m_cursor = 0;
    std::array<uint8_t, KVFileInfo::kHeadSize> m_head{};
};
