/*
 * Writes an AVI file front to back and patches its size fields afterwards. Opening fills the
 * header structures in the context and writes them with the values of an empty movie; each frame
 * call then appends a chunk and updates the counters and the in-memory index through
 * AddToMovieData. BeginSegment goes back to complete the previous continuation header, and
 * RewriteHeader overwrites the file's first bytes with the final counts when Close runs. Both
 * return to the old file position, because chunks are appended wherever the file object stands.
 */
#include "AVIEnc.h"

#include "DebugLog.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Sizes are summed in 64 bits and compared with this limit before they are narrowed to the 32-bit
// fields of the format.
constexpr uint64_t kMaxField = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kMicrosecondsPerSecond = 1000000;

struct PcmLayout {
    uint32_t bits;
    uint32_t channels;
};

// Audio format ids 1 to 6: 8-bit mono and stereo, then 16-bit mono and stereo twice.
bool PcmLayoutOf(uint32_t audioFormatId, PcmLayout& layout) {
    static constexpr std::array<PcmLayout, 6> kLayouts = {
        {{8, 1}, {8, 2}, {16, 1}, {16, 2}, {16, 1}, {16, 2}}};
    // The range is tested before 1 is subtracted, so id 0 cannot wrap into a huge array index. On
    // false the layout is left as it was.
    if (audioFormatId < 1 || audioFormatId > kLayouts.size()) {
        return false;
    }
    layout = kLayouts[audioFormatId - 1];
    return true;
}

// Applied to the format given at open and again to each frame's own format, so the two need not be
// equal, only both compressed.
bool IsCompressedVideo(uint32_t formatId) {
    return formatId == kVideoFormatMjpeg || formatId == kVideoFormatJpeg || formatId == kVideoFormatH264;
}

// Callers clear errno before the file operation; a value of 0 here means that the failing
// operation reported no system reason.
const char* SystemError() {
    return errno != 0 ? std::strerror(errno) : "unknown error";
}

} // namespace

AVIEnc::AVIEnc(FileIOInstance* file) : m_file(file) {}

// Completes the header of a file that is still open. The result of Close is lost here, so a caller
// that needs it must call Close itself.
AVIEnc::~AVIEnc() {
    Close();
}

// An earlier file is closed first and the result of that is ignored. The form flag has to be set
// before OpenWrite, since FillHeaders picks the first four bytes of the file from it.
int AVIEnc::Open(const std::string& fileName, const VideoFormat& video, const AviCodecDescription& codec,
                 uint32_t frameRate, const AudioFormat& audio) {
    Close();
    m_ownForm = false;
    return OpenWrite(fileName, video, codec, frameRate, audio);
}

int AVIEnc::OpenOwnForm(const std::string& fileName, const VideoFormat& video,
                        const AviCodecDescription& codec, uint32_t frameRate, const AudioFormat& audio) {
    Close();
    m_ownForm = true;
    return OpenWrite(fileName, video, codec, frameRate, audio);
}

// Returns 0 on success and 1 on failure, unlike the frame methods, which return -1. After a
// failure no context is left, so IsOpen is false.
int AVIEnc::OpenWrite(const std::string& fileName, const VideoFormat& video, const AviCodecDescription& codec,
                      uint32_t frameRate, const AudioFormat& audio) {
    if (fileName.empty()) {
        DebugPrint("AVIEnc::avi_open_write - Filename is NULL \n");
        return 1;
    }
    if (m_file == nullptr) {
        DebugPrint("AVIEnc::avi_open_write - no file object \n");
        return 1;
    }
    m_context.reset(new (std::nothrow) AviWriteContext);
    if (!m_context) {
        DebugPrint("AVIEnc::avi_open_write - malloc memory failed \n");
        return 1;
    }
    m_context->fileName = fileName;
    m_context->video = video;
    m_context->audio = audio;
    // Formats are checked before the file is opened, so a refused format never reaches the file
    // object and resetting the context is enough cleanup.
    if (!FillHeaders(codec, frameRate)) {
        m_context.reset();
        return 1;
    }

    errno = 0;
    if (!m_file->Open(fileName, "w+b")) {
        std::fprintf(stderr, "open %s: %s\n", fileName.c_str(), SystemError());
        DebugPrint("AVIEnc::avi_open_write - Open %s failed: %s \n", fileName.c_str(), SystemError());
        m_context.reset();
        return 1;
    }

    AviWriteContext& c = *m_context;
    // RewriteHeader writes the same pieces in the same order under the same conditions. A change
    // here must be made there too, or the rewrite at close would run into the movie data.
    bool written = WriteBytes(&c.mainHeader, sizeof(c.mainHeader));
    c.headerBytes = sizeof(c.mainHeader);
    if (written && HasVideo()) {
        written = WriteBytes(&c.videoList, sizeof(c.videoList));
        c.headerBytes += sizeof(c.videoList);
    }
    if (written && HasAudio()) {
        written = WriteBytes(&c.audioList, sizeof(c.audioList));
        c.headerBytes += sizeof(c.audioList);
    }
    if (written && HasVideo()) {
        written = WriteBytes(&c.extendedHeader, sizeof(c.extendedHeader));
        c.headerBytes += sizeof(c.extendedHeader);
    }
    written = written && WriteBytes(&c.movieListHeader, sizeof(c.movieListHeader));
    if (!written) {
        DebugPrint("AVIEnc::avi_open_write - Write %s failed: %s \n", fileName.c_str(), SystemError());
        Discard();
        return 1;
    }
    // headerBytes stops short of the movie list header, so the first chunk starts one list header
    // later. The movie list size starts at 4 because it counts its own type code.
    c.dataPosition = c.headerBytes + sizeof(c.movieListHeader);
    c.movieListSize = 4;
    if (!RewriteHeader()) {
        Discard();
        return 1;
    }
    return 0;
}

// Fills every header piece in the context, including the lists of a stream that is not present;
// OpenWrite and RewriteHeader leave those out of the file. On false the caller drops the context.
bool AVIEnc::FillHeaders(const AviCodecDescription& codec, uint32_t frameRate) {
    AviWriteContext& c = *m_context;
    PcmLayout pcm{};
    if (HasAudio() && !PcmLayoutOf(c.audio.formatId, pcm)) {
        DebugPrint("AVIEnc::avi_open_write - unsupported audio format %u \n", c.audio.formatId);
        return false;
    }
    uint64_t imageSize = 0;
    if (HasVideo()) {
        // With a size factor of 3, a 640x480 picture gives 921600 bytes. The signed limits below
        // exist because the bitmap header stores width and height as int32_t.
        imageSize = uint64_t{codec.sizeFactor} * c.video.width * c.video.height;
        // Uncompressed video is not written; a frame rate of 0 has no frame duration.
        if (!IsCompressedVideo(c.video.formatId) || frameRate == 0 || c.video.width == 0 ||
            c.video.height == 0 || c.video.width > std::numeric_limits<int32_t>::max() ||
            c.video.height > std::numeric_limits<int32_t>::max() || imageSize > kMaxField) {
            DebugPrint(
                "AVIEnc::avi_open_write - unsupported video format %u %ux%u at %u frames per second \n",
                c.video.formatId, c.video.width, c.video.height, frameRate);
            return false;
        }
    }
    // Integer division: 25 frames per second give 40000, and 30 give 33333. A rate of 0 gets this
    // far only without video.
    const uint32_t microSecPerFrame = frameRate == 0 ? 0 : kMicrosecondsPerSecond / frameRate;
    // 16-bit stereo gives 4 bytes per block, and at 8000 Hz 32000 bytes per second. Without audio
    // the layout is all zeros, and so are both results.
    const uint32_t blockAlign = pcm.bits * pcm.channels / 8;
    const uint64_t audioBytesPerSec = uint64_t{pcm.bits} * c.audio.sampleRate * pcm.channels / 8;
    uint64_t rateSum = 0;
    uint32_t streams = 0;
    if (HasVideo()) {
        rateSum = uint64_t{codec.sizeFactor} * frameRate / 1000;
        ++streams;
    }
    if (HasAudio()) {
        rateSum += audioBytesPerSec;
        ++streams;
    }
    // The sum contains the audio byte rate, so passing this test also guarantees that the
    // narrowing casts of that rate further down lose nothing.
    if (rateSum > kMaxField) {
        DebugPrint("AVIEnc::avi_open_write - audio rate %u too high \n", c.audio.sampleRate);
        return false;
    }

    AviMainHeaderPiece& main = c.mainHeader;
    main.riff = {m_ownForm ? kIdKvff : kIdRiff, 0, kTypeAvi};
    main.headerList = {kIdList, 0, kTypeHdrl};
    main.avihChunk = {kIdAvih, sizeof(AviMainHeader)};
    main.avih.microSecPerFrame = microSecPerFrame;
    main.avih.maxBytesPerSec = static_cast<uint32_t>(rateSum);
    main.avih.streams = streams;
    if (HasVideo()) {
        main.avih.width = c.video.width;
        main.avih.height = c.video.height;
    }

    AviVideoStreamList& video = c.videoList;
    // A RIFF size does not count the chunk's own id and size fields, hence the 8 bytes taken off
    // each whole list.
    video.strl = {kIdList, sizeof(AviVideoStreamList) - 8, kTypeStrl};
    video.strhChunk = {kIdStrh, sizeof(AviStreamHeader)};
    video.strh.type = kStreamVids;
    video.strh.handler = codec.handler;
    // Rate divided by scale is the frame rate: 1000000 / 40000 = 25. The audio stream uses the
    // same rule with bytes per second over block size, 32000 / 4 = 8000 samples.
    video.strh.scale = microSecPerFrame;
    video.strh.rate = kMicrosecondsPerSecond;
    video.strfChunk = {kIdStrf, sizeof(BitmapInfoHeader)};
    video.strf.size = sizeof(BitmapInfoHeader);
    video.strf.width = static_cast<int32_t>(c.video.width);
    video.strf.height = static_cast<int32_t>(c.video.height);
    video.strf.planes = 1;
    video.strf.bitCount = 24; // compressed formats carry no bits per pixel of their own
    video.strf.compression = codec.compression;
    video.strf.sizeImage = static_cast<uint32_t>(imageSize);

    AviAudioStreamList& audio = c.audioList;
    audio.strl = {kIdList, sizeof(AviAudioStreamList) - 8, kTypeStrl};
    audio.strhChunk = {kIdStrh, sizeof(AviStreamHeader)};
    audio.strh.type = kStreamAuds;
    audio.strh.scale = blockAlign;
    audio.strh.rate = static_cast<uint32_t>(audioBytesPerSec);
    audio.strh.sampleSize = blockAlign;
    audio.strfChunk = {kIdStrf, sizeof(WaveFormat)};
    audio.strf = {kWaveFormatPcm,
                  static_cast<uint16_t>(pcm.channels),
                  c.audio.sampleRate,
                  static_cast<uint32_t>(audioBytesPerSec),
                  static_cast<uint16_t>(blockAlign),
                  static_cast<uint16_t>(pcm.bits)};

    c.extendedHeader.list = {kIdList, sizeof(AviOdmlList) - 8, kTypeOdml};
    c.extendedHeader.dmlhChunk = {kIdDmlh, 4};
    c.movieListHeader = {kIdList, 4, kTypeMovi};
    // These are the sizes of an empty segment: 16 is the 4-byte form type plus a 12-byte list
    // header, and 4 is the list type alone.
    c.segmentHeader = {{kIdRiff, 16, kTypeAvix}, {kIdList, 4, kTypeMovi}};
    return true;
}

// A size of 0 succeeds without touching the file, which lets callers pass a null pointer for an
// empty frame or absent user data. A short write counts as failure.
bool AVIEnc::WriteBytes(const void* data, size_t size) {
    if (size == 0) {
        return true;
    }
    errno = 0;
    if (m_file->Write(data, size) != static_cast<int64_t>(size)) {
        std::fprintf(stderr, "write %s: %s\n", m_context->fileName.c_str(), SystemError());
        return false;
    }
    return true;
}

bool AVIEnc::WriteChunkHeader(uint32_t id, uint32_t size) {
    const RiffChunkHeader header{id, size};
    return WriteBytes(&header, sizeof(header));
}

// Serves the padding of video chunks, which is at most 3 bytes; a count above 4 fails without
// writing.
bool AVIEnc::WriteZeros(size_t count) {
    static constexpr std::array<uint8_t, 4> kZeros{};
    return count <= kZeros.size() && WriteBytes(kZeros.data(), count);
}

// Whether a chunk of chunkBytes (header and trailer included) still fits the 32-bit
// sizes of the RIFF chunk it goes into, with its index entry.
bool AVIEnc::ChunkFits(uint64_t chunkBytes) const {
    // Both sums mirror the sizes stored later: segment bytes plus 16 in BeginSegment, and header,
    // movie list and index chunk in RewriteHeader. The extra 8 is the index chunk's header, and
    // the + 1 is the entry for the chunk being tested.
    const AviWriteContext& c = *m_context;
    const bool fits = c.segmentCount > 0 ? c.segmentBytes + chunkBytes + 16 <= kMaxField
                                         : c.headerBytes + c.movieListSize + chunkBytes + 8 +
                                                   sizeof(AviIndexEntry) * (c.index.size() + 1) <=
                                               kMaxField;
    if (!fits) {
        DebugPrint("AVIEnc - %s: chunk of %llu bytes would overflow the RIFF chunk \n", c.fileName.c_str(),
                   static_cast<unsigned long long>(chunkBytes));
    }
    return fits;
}

// Counts a written chunk in the movie data, with its index entry in the first RIFF chunk.
void AVIEnc::AddToMovieData(uint32_t id, uint32_t flags, uint32_t size, uint64_t chunkBytes) {
    AviWriteContext& c = *m_context;
    if (c.segmentCount > 0) {
        c.segmentBytes += chunkBytes;
        return;
    }
    // Index offsets count from the "movi" type code, which lies 8 bytes into the list header, so
    // the first chunk gets offset 4. The offset must be taken before dataPosition moves on.
    const uint64_t offset = c.dataPosition - c.headerBytes - 8;
    c.index.push_back({id, flags, static_cast<uint32_t>(offset), size});
    // chunkBytes includes any trailer that the index entry's size leaves out, so the offsets of
    // later chunks stay right.
    c.dataPosition += chunkBytes;
    c.movieListSize += chunkBytes;
}

int AVIEnc::WriteVideoFrame(const VideoFrame& frame) {
    if (!m_context || m_context->finished || !HasVideo() || !IsCompressedVideo(frame.formatId) ||
        frame.size > frame.capacity || (frame.data == nullptr && frame.size > 0)) {
        return -1;
    }
    AviWriteContext& c = *m_context;
    // Rounds up to a multiple of 4: 1001 becomes 1004, and 1004 stays. The padded size goes into
    // both the chunk header and the index.
    const uint64_t padded = (uint64_t{frame.size} + 3) & ~uint64_t{3};
    if (!ChunkFits(8 + padded)) {
        return -1;
    }
    if (!WriteChunkHeader(kIdVideoDb, static_cast<uint32_t>(padded)) || !WriteBytes(frame.data, frame.size) ||
        !WriteZeros(padded - frame.size)) {
        return -1;
    }
    ++c.totalFrames;
    if (c.segmentCount == 0) {
        ++c.framesInFirstChunk;
    } else {
        ++c.segmentFrames;
    }
    AddToMovieData(kIdVideoDb, kIndexFlagsVideo, static_cast<uint32_t>(padded), 8 + padded);
    // The threshold is tested after the chunk is counted, so the frame that crosses it still
    // belongs to the old segment. Audio chunks do not trigger the switch, so a new segment begins
    // right after a video chunk.
    const uint64_t movieData = c.segmentCount == 0 ? c.movieListSize : c.segmentBytes;
    if (movieData > kSegmentThreshold && !BeginSegment(false)) {
        return -1;
    }
    return 0;
}

int AVIEnc::WriteAudioFrame(const AudioFrame& frame) {
    if (!m_context || m_context->finished || !HasAudio() || frame.size > frame.capacity ||
        (frame.data == nullptr && frame.size > 0)) {
        return -1;
    }
    AviWriteContext& c = *m_context;
    // The trailer lies outside the size in the chunk header but counts in chunkBytes. A reader has
    // to know of it to find the next chunk.
    const uint32_t userBytes = frame.userData != nullptr ? frame.userDataLength : 0;
    const uint64_t chunkBytes = 8 + uint64_t{frame.size} + userBytes;
    if (!ChunkFits(chunkBytes)) {
        return -1;
    }
    if (!WriteChunkHeader(kIdAudioWb, frame.size) || !WriteBytes(frame.data, frame.size) ||
        !WriteBytes(frame.userData, userBytes)) {
        return -1;
    }
    // The audio stream length in the header covers the first RIFF chunk only, so later segments
    // add nothing here.
    if (c.segmentCount == 0) {
        c.audioBytes += frame.size;
    }
    AddToMovieData(kIdAudioWb, kIndexFlagsAudio, frame.size, chunkBytes);
    return 0;
}

int AVIEnc::WriteDummyVideo() {
    if (!m_context || m_context->finished) {
        return -1;
    }
    AviWriteContext& c = *m_context;
    for (auto entry = c.index.rbegin(); entry != c.index.rend(); ++entry) {
        if (entry->id == kIdVideoDb) {
            // The entry is copied first because push_back may reallocate the vector and leave the
            // iterator dangling. The repeated entry points at the same file offset, so the earlier
            // picture is shown again.
            const AviIndexEntry repeated = *entry;
            c.index.push_back(repeated);
            ++c.totalFrames;
            ++c.framesInFirstChunk;
            return 0;
        }
    }
    return -1;
}

int AVIEnc::FinishSegment() {
    if (!m_context) {
        return -1;
    }
    AviWriteContext& c = *m_context;
    if (c.finished) {
        return 0;
    }
    // From here on the frame methods refuse further data, so no chunk can land behind the index or
    // the closed segment.
    c.finished = true;
    if (!HasVideo()) {
        return 0;
    }
    // With continuation segments the end of the file lies outside the first RIFF chunk. No index
    // chunk is written then; only the last segment's sizes are completed.
    if (c.segmentCount > 0) {
        c.indexChunkBytes = 0;
        return BeginSegment(true) ? 0 : -1;
    }
    const size_t indexBytes = sizeof(AviIndexEntry) * c.index.size();
    if (!WriteChunkHeader(kIdIdx1, static_cast<uint32_t>(indexBytes)) ||
        !WriteBytes(c.index.data(), indexBytes)) {
        return -1;
    }
    // Size and flag are set only after the index is written, and reach the file when Close
    // rewrites the header.
    c.indexChunkBytes = static_cast<uint32_t>(8 + indexBytes);
    c.mainHeader.avih.flags |= kAviFlagHasIndex;
    return 0;
}

// Closes the current continuation segment with its final sizes and, unless final,
// begins the next one at the current position.
bool AVIEnc::BeginSegment(bool final) {
    AviWriteContext& c = *m_context;
    // This position is both where the next segment header goes and where writing resumes after the
    // old header is patched.
    const int64_t position = m_file->Seek(0, SeekOrigin::Current);
    if (position < 0) {
        return false;
    }
    if (c.segmentCount > 0) {
        // A segment with 1000 bytes of chunks gets 1016 for the RIFF chunk and 1004 for its movie
        // list.
        c.segmentHeader.riff.size = static_cast<uint32_t>(c.segmentBytes + 16);
        c.segmentHeader.movi.size = static_cast<uint32_t>(c.segmentBytes + 4);
        if (m_file->Seek(c.segmentHeaderPosition, SeekOrigin::Begin) != c.segmentHeaderPosition ||
            !WriteBytes(&c.segmentHeader, sizeof(c.segmentHeader)) ||
            m_file->Seek(position, SeekOrigin::Begin) != position) {
            return false;
        }
    }
    // Must follow the patching above, which still needs the position of the old header.
    c.segmentHeaderPosition = position;
    if (final) {
        return true;
    }
    ++c.segmentCount;
    c.segmentFrames = 0;
    c.segmentBytes = 0;
    return WriteBytes(&c.segmentHeader, sizeof(c.segmentHeader));
}

bool AVIEnc::RewriteHeader() {
    AviWriteContext& c = *m_context;
    // The file up to the index chunk is headerBytes + 8 + movieListSize long, and the RIFF size
    // leaves out its own first 8 bytes, so the two 8s cancel. Chunks that a caller appends after
    // FinishSegment are not counted.
    const uint64_t riffSize = uint64_t{c.indexChunkBytes} + c.headerBytes + c.movieListSize;
    if (riffSize > kMaxField) {
        return false;
    }
    c.mainHeader.riff.size = static_cast<uint32_t>(riffSize);
    // The 20 bytes are the 12-byte RIFF header plus the id and size of the header list itself.
    c.mainHeader.headerList.size = c.headerBytes - 20;
    c.mainHeader.avih.totalFrames = c.framesInFirstChunk;
    c.videoList.strh.length = c.framesInFirstChunk;
    // Without audio the scale is 0 and would divide by zero. The length is in blocks: 32000 bytes
    // at 4 per block give 8000.
    if (c.audioList.strh.scale != 0) {
        c.audioList.strh.length = static_cast<uint32_t>(c.audioBytes / c.audioList.strh.scale);
    }
    // The extended header holds the frames of all segments, while the main and stream headers
    // above count those of the first RIFF chunk.
    c.extendedHeader.totalFrames = c.totalFrames;
    c.movieListHeader.size = static_cast<uint32_t>(c.movieListSize);

    const int64_t position = m_file->Seek(0, SeekOrigin::Current);
    if (position < 0 || m_file->Seek(0, SeekOrigin::Begin) != 0 ||
        !WriteBytes(&c.mainHeader, sizeof(c.mainHeader)) ||
        (HasVideo() && !WriteBytes(&c.videoList, sizeof(c.videoList))) ||
        (HasAudio() && !WriteBytes(&c.audioList, sizeof(c.audioList))) ||
        (HasVideo() && !WriteBytes(&c.extendedHeader, sizeof(c.extendedHeader))) ||
        !WriteBytes(&c.movieListHeader, sizeof(c.movieListHeader))) {
        return false;
    }
    return m_file->Seek(position, SeekOrigin::Begin) == position;
}

// Returns 0 when nothing is open. The file is closed and the context freed even if the header
// could not be written, so a failed Close cannot be repeated.
int AVIEnc::Close() {
    if (!m_context) {
        return 0;
    }
    const bool written = RewriteHeader();
    if (!written) {
        DebugPrint("AVIEnc::Close - the header of %s could not be written \n", m_context->fileName.c_str());
    }
    Discard();
    return written ? 0 : -1;
}

// Needs no null test for the file object, because a context is created only after OpenWrite has
// checked it.
void AVIEnc::Discard() {
    m_file->Close();
    m_context.reset();
}
