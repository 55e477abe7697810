/*
 * Builds an ordered list of recording entries, each holding a clip for one or both of two
 * channels. Files or card clips are first added to m_entries, where clips of the two channels that
 * belong to the same time share an entry. Complete then sorts, regroups and numbers the entries,
 * moves slightly overlapping starts apart and passes the clips to the caller's callbacks. Those
 * steps build on one another, so their order matters, and the group lookups are meaningful only
 * after them. The entry walk keeps its place in m_cursor and returns a buffer that it reuses.
 */
#include "core/PlayList.h"

#include "DebugLog.h"
#include "core/ClipRecord.h"
#include "core/RecordingFileClip.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <list>
#include <utility>

namespace {

// Lower-case extension (what follows the last dot), empty if the name has no dot.
std::string Extension(const std::string& path) {
    // The last dot of the whole path counts, so "/a.b/clip" gives "b/clip", which matches no known
    // extension.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

int64_t Distance(int64_t a, int64_t b) {
    return a > b ? a - b : b - a;
}

// Decides whether an entry opens a new group behind the one before it: a different set of
// channels, a clip with a nonzero NoFrames, a time gap, or another group key or lock flag each
// suffice.
bool StartsNewGroup(const _channel_info& previous, const _channel_info& entry) {
    if (entry.mask != previous.mask) {
        return true;
    }
    for (uint32_t channel = 0; channel < 2; ++channel) {
        if (entry.HasChannel(channel) && entry.file[channel].NoFrames() != 0) {
            return true;
        }
    }
    // The masks are equal here, so the previous entry holds a clip of this channel too. Distance
    // has no sign, so an overlap as long as the break limit also splits the group.
    const uint32_t c = entry.FirstChannel();
    const KVFileInfo& clip = entry.file[c];
    const KVFileInfo& before = previous.file[c];
    return Distance(clip.start, before.end) >= PlayList::kGroupBreakSeconds ||
           clip.GroupKey() != before.GroupKey() || clip.LockFlags() != before.LockFlags();
}

} // namespace

// Keeps the given order and silently leaves out paths that are not regular files or whose size
// cannot be read. The error_code forms report such failures without throwing.
std::vector<RecordingFile> PlayList::ListGivenFiles(const std::vector<std::string>& paths) {
    std::vector<RecordingFile> files;
    for (const std::string& path : paths) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            continue;
        }
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) {
            files.push_back({path, static_cast<int64_t>(size)});
        }
    }
    return files;
}

void PlayList::Clear() {
    m_entries.clear();
    m_skipped.clear();
    m_cursor = 0;
}

// Files are added only for kSourceFiles; for another source type the entries already in the list
// are completed and handed out.
int32_t PlayList::LoadFileList(int32_t sourceType, const std::vector<RecordingFile>& files,
                               const ClipHandOff& handOff) {
    if (sourceType == kSourceFiles) {
        AddRecordingFiles(files);
    }
    return Complete(handOff);
}

size_t PlayList::AddRecordingFiles(const std::vector<RecordingFile>& files) {
    size_t taken = 0;
    for (const RecordingFile& file : files) {
        const std::string extension = Extension(file.path);
        // The first avi or zeb file settles the source kind, and files before it are passed over
        // without a record. Once it is settled, each file is tried whatever its extension, but
        // only avi and zeb files that fail are listed as skipped.
        if (m_sourceKind == kKindUnknown) {
            if (extension == "avi") {
                m_sourceKind = kKindAviFiles;
            } else if (extension == "zeb") {
                m_sourceKind = kKindZebFiles;
            } else {
                continue;
            }
        }
        KVFileInfo clip;
        if (ReadRecordingFileClip(file.path, file.sizeBytes, clip)) {
            AddClip(clip);
            ++taken;
        } else if (extension == "avi" || extension == "zeb") {
            m_skipped.push_back(file.path);
        }
    }
    return taken;
}

void PlayList::AddClip(const KVFileInfo& clip) {
    // An entry has two clip slots, so a higher channel number would index past them.
    if (clip.channel > 1) {
        return;
    }
    for (_channel_info& entry : m_entries) {
        // Joins the first entry that lacks this channel and whose start and end are both close
        // enough. The entry keeps the times of its first clip, so later clips are compared with
        // those.
        if (!entry.HasChannel(clip.channel) && Distance(entry.start, clip.start) <= kPairStartSeconds &&
            Distance(entry.end, clip.end) <= kPairEndSeconds) {
            entry.mask = static_cast<uint8_t>(entry.mask | (1u << clip.channel));
            entry.file[clip.channel] = clip;
            entry.sizeMiB += clip.size;
            return;
        }
    }
    _channel_info entry;
    entry.mask = static_cast<uint8_t>(1u << clip.channel);
    entry.file[clip.channel] = clip;
    entry.sizeMiB = clip.size;
    entry.start = clip.start;
    entry.end = clip.end;
    m_entries.push_back(std::move(entry));
}

// Refuses an entry without a channel, as the later steps work on the clip that FirstChannel picks.
bool PlayList::AppendEntry(const _channel_info& entry) {
    if ((entry.mask & (kChannelMaskMain | kChannelMaskSub)) == 0) {
        return false;
    }
    m_entries.push_back(entry);
    return true;
}

// Returns the number of entries added: 0 without clips, 1 for a single clip or an overlapping
// pair, 2 for a pair that does not overlap.
int32_t PlayList::AppendCardFile(const KVFileInfo* main, const KVFileInfo* sub) {
    auto single = [](const KVFileInfo& clip, uint32_t channel) {
        _channel_info entry;
        entry.mask = static_cast<uint8_t>(1u << channel);
        entry.file[channel] = clip;
        // The channel follows from which argument the clip came in, whatever number it carried
        // itself.
        entry.file[channel].channel = channel;
        entry.sizeMiB = clip.size;
        entry.start = clip.start;
        entry.end = clip.end;
        return entry;
    };
    if (main == nullptr) {
        if (sub == nullptr) {
            return 0;
        }
        m_entries.push_back(single(*sub, 1));
        return 1;
    }
    m_entries.push_back(single(*main, 0));
    if (sub == nullptr) {
        return 1;
    }
    const long long difference = static_cast<long long>(main->start - sub->start);
    // Touching ends count as overlap: a main clip of 100 to 160 shares its entry with a sub clip
    // starting at 160, while one starting at 161 gets its own.
    if (sub->start <= main->end && sub->end >= main->start) {
        if (difference != 0) {
            DebugPrint(
                " CheckKVFileEntry() -Start Time Inconsistency > %lld second between Master & Slave Clip  \n",
                difference);
        } else {
            DebugPrint(" CheckKVFileEntry() -Start Time consistency is OK between Master & Slave Clip  \n");
        }
        // The joined entry keeps the main clip's start and end; only the size grows.
        _channel_info& entry = m_entries.back();
        entry.mask |= kChannelMaskSub;
        entry.file[1] = *sub;
        entry.file[1].channel = 1;
        entry.sizeMiB += sub->size;
        return 1;
    }
    DebugPrint(" CheckKVFileEntry() -Start Time Inconsistency2 > %lld second between Master & Slave Clip  \n",
               difference);
    m_entries.push_back(single(*sub, 1));
    return 2;
}

// Regrouping relies on the sorted order, and the numbers must be given after it because they
// follow the final positions. Aligning comes last since it works within groups. An empty list
// skips all this, as NumberGroups reads the last entry, but still goes through HandOut so that the
// receiver's lists are cleared.
int32_t PlayList::Complete(const ClipHandOff& handOff) {
    if (!m_entries.empty()) {
        SortEntries();
        RegroupEntries();
        NumberClips();
        NumberGroups();
        SyncClipStartTime();
    }
    m_cursor = 0;
    return HandOut(handOff);
}

bool PlayList::CompareEntries(const _channel_info& a, const _channel_info& b) {
    return HeadStartTime(a.file[a.FirstChannel()]) < HeadStartTime(b.file[b.FirstChannel()]);
}

void PlayList::SortEntries() {
    // Each recorded start converted once; entries of equal start keep their order.
    std::vector<std::pair<int64_t, _channel_info>> keyed;
    keyed.reserve(m_entries.size());
    for (_channel_info& entry : m_entries) {
        // Read before the entry is moved away on the next line.
        const int64_t start = HeadStartTime(entry.file[entry.FirstChannel()]);
        keyed.emplace_back(start, std::move(entry));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_entries.clear();
    for (auto& [start, entry] : keyed) {
        m_entries.push_back(std::move(entry));
    }
}

// Gathers the entries of one group key: each round takes the first remaining entry's
// first channel c and key K and moves every remaining entry with a channel-c clip of
// key K behind the result, each followed by the first remaining entry when that one
// holds a clip of the other channel with the same key and is not the last. The
// entries passed over in a round never match later in it, so one walk per round does.
void PlayList::RegroupEntries() {
    // A linked list lets entries be taken from the middle or the front while the walk's iterator
    // stays valid. For channel 0 entries with keys A, B, A the first round yields A, A and the
    // second B.
    std::list<_channel_info> remaining(std::make_move_iterator(m_entries.begin()),
                                       std::make_move_iterator(m_entries.end()));
    m_entries.clear();
    while (!remaining.empty()) {
        const uint32_t c = remaining.front().FirstChannel();
        const uint32_t other = 1 - c;
        const uint16_t key = remaining.front().file[c].GroupKey();
        auto it = remaining.begin();
        while (it != remaining.end()) {
            if (!it->HasChannel(c) || it->file[c].GroupKey() != key) {
                ++it;
                continue;
            }
            m_entries.push_back(std::move(*it));
            it = remaining.erase(it);
            if (remaining.size() > 1 && remaining.front().HasChannel(other) &&
                remaining.front().file[other].GroupKey() == key) {
                // The walk may be standing on the very entry that is about to be removed, so it
                // steps past it first.
                if (it == remaining.begin()) {
                    ++it;
                }
                m_entries.push_back(std::move(remaining.front()));
                remaining.pop_front();
            }
        }
    }
}

// A channel missing from an entry gets the number its next clip will have. For the masks 1, 3, 2,
// channel 0 receives 0, 1, 2 and channel 1 receives 0, 0, 1.
void PlayList::NumberClips() {
    int32_t counter[2] = {0, 0};
    for (_channel_info& entry : m_entries) {
        for (uint32_t channel = 0; channel < 2; ++channel) {
            entry.clipIndex[channel] = counter[channel];
            if (entry.HasChannel(channel)) {
                ++counter[channel];
            }
        }
    }
}

// Needs at least one entry. Numbers start at 0 and rise by at most 1 per entry, so a group is one
// unbroken run; both clip slots get the number, even an unused one.
void PlayList::NumberGroups() {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        _channel_info& entry = m_entries[i];
        entry.group = i == 0 ? 0 : m_entries[i - 1].group + (StartsNewGroup(m_entries[i - 1], entry) ? 1 : 0);
        entry.file[0].group = static_cast<uint32_t>(entry.group);
        entry.file[1].group = static_cast<uint32_t>(entry.group);
    }
    m_lastGroup = m_entries.back().group;
}

// Within a group, a clip that starts before the previous clip of its channel ends is
// moved behind it when the overlap is small (the recorder's clock steps), so that the
// group plays without going back in time.
void PlayList::SyncClipStartTime() {
    for (size_t i = 1; i < m_entries.size(); ++i) {
        const _channel_info& previous = m_entries[i - 1];
        _channel_info& entry = m_entries[i];
        if (entry.group != previous.group) {
            continue;
        }
        for (uint32_t channel = 0; channel < 2; ++channel) {
            if (!entry.HasChannel(channel) || !previous.HasChannel(channel)) {
                continue;
            }
            KVFileInfo& clip = entry.file[channel];
            // This end may itself have been moved in the round before, so shifts carry on along
            // the group. If 3 seconds are within the limit, a clip of 97 to 157 behind an end of
            // 100 becomes 100 to 160, and a following start of 157 moves to 160.
            const int64_t previousEnd = previous.file[channel].end;
            if (clip.start >= previousEnd) {
                continue;
            }
            const int64_t overlap = previousEnd - clip.start;
            // A larger overlap is logged and the clip keeps its recorded times.
            if (overlap > kMaxAlignSeconds) {
                DebugPrint("PlayCtrlManager::SyncClipStartTime() 2- previous end time %lld , next start time "
                           "%lld \n",
                           static_cast<long long>(previousEnd), static_cast<long long>(clip.start));
                continue;
            }
            DebugPrint(
                "PlayCtrlManager::SyncClipStartTime() 1- previous end time %lld , next start time %lld \n",
                static_cast<long long>(previousEnd), static_cast<long long>(clip.start));
            // Start and end move by the same amount, so the clip keeps its length.
            clip.start += overlap;
            clip.end += overlap;
            // The entry's times follow the clip they were taken from.
            if (channel == entry.FirstChannel()) {
                entry.start = clip.start;
                entry.end = clip.end;
            }
        }
    }
}

// Returns the number of entries, not of clips. Both clips of an entry get the same listIndex,
// which ties the two channels together, and either callback may be left empty.
int32_t PlayList::HandOut(const ClipHandOff& handOff) {
    if (handOff.clearLists) {
        handOff.clearLists();
    }
    int32_t n = 0;
    for (_channel_info& entry : m_entries) {
        for (uint32_t channel = 0; channel < 2; ++channel) {
            if (!entry.HasChannel(channel)) {
                continue;
            }
            entry.file[channel].listIndex = static_cast<uint32_t>(n);
            if (handOff.addClip) {
                handOff.addClip(channel, entry.file[channel]);
            }
        }
        ++n;
    }
    return n;
}

const uint8_t* PlayList::GetFirstEntry(const _channel_info** entry) {
    m_cursor = 0;
    return GetNextEntry(entry);
}

// Returns null at the end of the list, and also at an entry without a channel, where the cursor
// stays put. The returned bytes live in m_head and are overwritten by the next call, so a caller
// that needs them longer must copy them.
const uint8_t* PlayList::GetNextEntry(const _channel_info** entry) {
    if (m_cursor >= m_entries.size()) {
        return nullptr;
    }
    const _channel_info& current = m_entries[m_cursor];
    if ((current.mask & (kChannelMaskMain | kChannelMaskSub)) == 0) {
        return nullptr;
    }
    // Works on a copy of the first clip's head, so the size of the whole entry, both channels
    // together, can be written in without changing the stored clip.
    m_head = current.file[current.FirstChannel()].head;
    const auto size = static_cast<uint16_t>(current.sizeMiB);
    std::memcpy(m_head.data() + KVFileInfo::kHeadSizeMiB, &size, sizeof size);
    if (entry != nullptr) {
        *entry = &current;
    }
    ++m_cursor;
    return m_head.data();
}

// Gives the start of the group's first entry in list order, or 0 when no entry has that number.
int64_t PlayList::GetGroupStartTime(int32_t group) const {
    for (const _channel_info& entry : m_entries) {
        if (entry.group == group) {
            return entry.start;
        }
    }
    return 0;
}

int64_t PlayList::GetEntryStartTime(int32_t index) const {
    if (index < 0 || index >= GetEntryCount()) {
        return 0;
    }
    return m_entries[static_cast<size_t>(index)].start;
}

// An unknown group gives the entry count, one past the last valid index, so the result must be
// checked before it is used to index the list.
int32_t PlayList::FindGroupIndex(int32_t group) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].group == group) {
            return static_cast<int32_t>(i);
        }
    }
    return GetEntryCount();
}
