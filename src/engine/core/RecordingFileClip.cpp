/*
 * Turns one recording file on the PC into the clip record the play list stores. The file's own
 * clip information is used when it has any. Without it, a walk over the chunk sizes decides
 * whether the writing was cut off, and only then are the frames counted and a substitute header
 * built from the streams, the file name or the last write time. Both kinds of header then pass the
 * same length and channel tests before MakeClipRecord fills the record.
 */
#include "core/RecordingFileClip.h"

#include "DebugLog.h"
#include "core/ClipRecord.h"
#include "core/TimeValues.h"
#include "recorder/KVAVICodec.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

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

namespace {

// "<prefix><YYYY-mm-dd-HH-MM-SS>..." as the exports name their files ("G...", "F...").
bool StartFromName(const std::string& name, DateBytes& start) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The first character is skipped whatever it is; the size test keeps that skip inside the
    // string. The year range makes year - 2000 fit one byte: 2024 is stored as 24, 2255 as 255.
    if (name.size() < 2 ||
        std::sscanf(name.c_str() + 1, "%4d-%2d-%2d-%2d-%2d-%2d", &year, &month, &day, &hour, &minute,
                    &second) != 6 ||
        year < 2000 || year > 2255) {
        return false;
    }
    start = DateBytes{static_cast<uint8_t>(year - 2000), static_cast<uint8_t>(month),
                      static_cast<uint8_t>(day),         static_cast<uint8_t>(hour),
                      static_cast<uint8_t>(minute),      static_cast<uint8_t>(second)};
    return true;
}

// Whether the recording ends before its form or one of the recorder's chunks
// behind it does (the writing was cut off); a whole file without clip
// information is not the recorder's.
bool IsCutOff(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // A file that cannot be opened gives tellg() -1, taken as size 0, so the loop does not run and
    // the file does not count as cut off.
    const auto size = static_cast<uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
    uint64_t position = 0;
    while (file && position < size) {
        RiffChunkHeader header{};
        file.seekg(static_cast<std::streamoff>(position));
        if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) {
            return true;
        }
        // Summed in 64 bits so that a size near 4 GiB cannot wrap. In a file of 1000 bytes, a
        // first chunk of size 992 ends at 8 + 992 = 1000 and the file is whole; one of size 1992
        // ends at 2000, past the end.
        position += sizeof header + uint64_t{header.size};
        if (position > size) {
            return true;
        }
    }
    return false;
}

// The clip information of a recording cut off before its end, where that goes:
// its streams, the frames the reader finds in it, the start its name carries
// (else the time it was last written less its length) and the channel of its
// name ("-CH1" the sub camera). False when it holds no frame.
bool RecoverInfoHeader(const std::string& path, std::vector<uint8_t>& bytes) {
    KVAVICodec reader;
    if (reader.AVIDec::Open(path, true) != 0) {
        return false;
    }
    const VideoFormat* video = reader.GetVideoFormat();
    const uint32_t rate = reader.GetFrameRate();
    uint32_t frames = 0;
    AviChunk* chunk = nullptr;
    // A rate of 0 skips the count, so frames stays 0 and the test below returns before anything is
    // divided by the rate.
    while (video != nullptr && rate != 0 && reader.ReadNextChunk(&chunk) != nullptr) {
        frames += chunk->id == FourCCNumber(kIdVideoDb) || chunk->id == FourCCNumber(kIdVideoDc) ? 1 : 0;
    }
    reader.FreeChunk(chunk);
    if (frames == 0 || rate > UINT8_MAX) {
        return false;
    }
    ClipInfoHeader header{};
    std::memcpy(header.magic, kClipInfoHeaderMagic, sizeof header.magic);
    header.resolutionCode = ResolutionCode(video->width, video->height);
    header.frameRate = static_cast<uint8_t>(rate);
    header.frameCount = frames;
    const std::string name = std::filesystem::path(path).filename().string();
    if (!StartFromName(name, header.start)) {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(path, error);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::file_clock::to_sys(written).time_since_epoch())
                                 .count();
        // Whole seconds: 900 frames at a rate of 30 put the start 30 seconds before the last
        // write. The error is tested first, so a failed time query supplies no start.
        if (error || !TimeToDateBytes(seconds - frames / rate, header.start)) {
            return false;
        }
    }
    header.channel = name.find("-CH1.") != std::string::npos ? 1 : 0;
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    bytes.assign(raw, raw + sizeof header);
    DebugPrint("MediaPlayCtrl::LoadFileList - %s is cut off: %u frames found \n", path.c_str(), frames);
    return true;
}

} // namespace

bool ReadRecordingFileClip(const std::string& path, int64_t sizeBytes, KVFileInfo& clip) {
    KVAVICodec codec;
    // Naming AVIDec runs that class's Open even where KVAVICodec overrides it; the Close at the
    // end is called the same way.
    if (codec.AVIDec::Open(path, false) != 0) {
        return false;
    }
    uint32_t length = 0;
    uint8_t* header = codec.GetInfoHeader(&length);
    std::vector<uint8_t> recovered;
    // The tests run from cheap to costly: the chunk walk only without clip information, the frame
    // count only for a cut-off file. The recovered bytes replace header, so the code below treats
    // both alike.
    if ((header == nullptr || length == 0) && IsCutOff(path) && RecoverInfoHeader(path, recovered)) {
        codec.FreeData(header);
        length = static_cast<uint32_t>(recovered.size());
        header = new uint8_t[length];
        std::memcpy(header, recovered.data(), length);
    }
    bool made = false;
    if (header == nullptr || length == 0) {
        DebugPrint("MediaPlayCtrl::LoadFileList - %s doesn't have KV AVI header \n", path.c_str());
    } else if (length < sizeof(ClipInfoHeader)) {
        DebugPrint("MediaPlayCtrl::LoadFileList - %s is Old KV AVI Header Format \n", path.c_str());
    } else {
        const uint8_t channel = header[offsetof(ClipInfoHeader, channel)];
        KVFileInfo read;
        if (channel < 2 && MakeClipRecord(header, length, path, channel, read)) {
            // Rounded down: 157,810,688 bytes are 150.5 MiB and give 150, and a file below 1 MiB
            // gives 0.
            const int64_t mebibytes = sizeBytes > 0 ? sizeBytes / (1024 * 1024) : 0;
            read.SetSizeField(static_cast<uint16_t>(mebibytes));
            read.head[KVFileInfo::kHeadLockFlags] = 0;
            read.SetGroupKey(0);
            read.size = read.SizeField();
            // The caller's clip is written only here, so it is unchanged whenever the result is
            // false.
            clip = std::move(read);
            made = true;
        }
    }
    codec.FreeData(header);
    codec.AVIDec::Close();
    return made;
}
