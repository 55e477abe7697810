/*
 * Turns the raw header bytes of a recording into a clip record with its times in whole seconds.
 */
#include "core/ClipRecord.h"

#include "core/TimeValues.h"

#include <cstring>
#include <utility>

int64_t RoundedClipSeconds(uint32_t frames, uint8_t rate) {
    if (rate == 0) {
        return 0;
    }
    // Doubling the remainder rounds without floating point: at 30 frames per second, 104 frames
    // give 3 + 28/30 = 3 and 105 give 3 + 30/30 = 4.
    return frames / rate + (2 * (frames % rate)) / rate;
}

int64_t HeadStartTime(const KVFileInfo& clip) {
    return DateBytesToTime(DateBytes::From(clip.head.data() + KVFileInfo::kHeadStart));
}

bool MakeClipRecord(const uint8_t* header, size_t length, const std::string& path, uint32_t channel,
                    KVFileInfo& clip) {
    if (header == nullptr || length < KVFileInfo::kHeaderOffset + KVFileInfo::kHeadSize) {
        return false;
    }
    KVFileInfo made;
    std::memcpy(made.head.data(), header + KVFileInfo::kHeaderOffset, KVFileInfo::kHeadSize);
    if (made.FrameRate() == 0) {
        return false;
    }
    made.path = path;
    made.channel = channel;
    // Size, start and end all come from the copied head, so the copy has to be made first.
    made.size = made.SizeField();
    made.start = HeadStartTime(made);
    made.end = made.start + RoundedClipSeconds(made.FrameCount(), made.FrameRate());
    clip = std::move(made);
    return true;
}
