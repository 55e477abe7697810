#include "core/RecordingFileClip.h"

#include "DebugLog.h"
#include "core/ClipRecord.h"
#include "recorder/KVAVICodec.h"

#include <cstddef>

// The head positions of KVFileInfo are those of the header, four bytes on.
static_assert(offsetof(ClipInfoHeader, frameRate) == KVFileInfo::kHeaderOffset + KVFileInfo::kHeadFrameRate);
static_assert(offsetof(ClipInfoHeader, start) == KVFileInfo::kHeaderOffset + KVFileInfo::kHeadStart);
static_assert(offsetof(ClipInfoHeader, sizeMiB) == KVFileInfo::kHeaderOffset + KVFileInfo::kHeadSizeMiB);
static_assert(offsetof(ClipInfoHeader, lockByte) == KVFileInfo::kHeaderOffset + KVFileInfo::kHeadLockFlags);
static_assert(offsetof(ClipInfoHeader, noFrames) == KVFileInfo::kHeaderOffset + KVFileInfo::kHeadNoFrames);
static_assert(offsetof(ClipInfoHeader, recorderByte) ==
              KVFileInfo::kHeaderOffset + KVFileInfo::kHeadGroupKey);
static_assert(offsetof(ClipInfoHeader, frameCount) ==
              KVFileInfo::kHeaderOffset + KVFileInfo::kHeadFrameCount);
static_assert(offsetof(ClipInfoHeader, entryIndex) ==
              KVFileInfo::kHeaderOffset + KVFileInfo::kHeadEntryIndex);

bool ReadRecordingFileClip(const std::string& path, int64_t sizeBytes, KVFileInfo& clip) {
    KVAVICodec codec;
    if (codec.AVIDec::Open(path, false) != 0) {
        return false;
    }
    uint32_t length = 0;
    uint8_t* header = codec.GetInfoHeader(&length);
    bool made = false;
    if (header == nullptr || length == 0) {
        DebugPrint("MediaPlayCtrl::LoadFileList - %s doesn't have KV AVI header \n", path.c_str());
    } else if (length < sizeof(ClipInfoHeader)) {
        DebugPrint("MediaPlayCtrl::LoadFileList - %s is Old KV AVI Header Format \n", path.c_str());
    } else {
        const uint8_t channel = header[offsetof(ClipInfoHeader, channel)];
        KVFileInfo read;
        if (channel < 2 && MakeClipRecord(header, length, path, channel, read)) {
            const int64_t mebibytes = sizeBytes > 0 ? sizeBytes / (1024 * 1024) : 0;
            read.SetSizeField(static_cast<uint16_t>(mebibytes));
            read.head[KVFileInfo::kHeadLockFlags] = 0;
            read.SetGroupKey(0);
            read.size = read.SizeField();
            clip = std::move(read);
            made = true;
        }
    }
    codec.FreeData(header);
    codec.AVIDec::Close();
    return made;
}
