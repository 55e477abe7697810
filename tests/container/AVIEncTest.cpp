/*
 * Tests the AVI writer AVIEnc by comparing the bytes it produces with positions and sizes worked
 * out by hand. Files are written either to disk and read back, or into SparseMemoryFileIO, which
 * keeps small writes for inspection and can make a chosen write fail. The order of calls is Open,
 * the video and audio writes, FinishSegment for the index, then Close, which leaves the final
 * sizes and counts in the header. The last test gives a complete file to ffprobe and ffmpeg as an
 * outside check.
 */
#include "AVIEnc.h"

#include "DiskFileIO.h"
#include "OutsideTool.h"
#include "PcmConvert.h"
#include "TestJpeg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr VideoFormat kMjpeg640{kVideoFormatMjpeg, 640, 480, 0};
// 16160 samples of 2 bytes make 32320 bytes per second, the figure the header tests look for.
constexpr AudioFormat kPcm16Mono16160{kAudioFormat16Mono, 16160};
constexpr AudioFormat kNoAudio{kAudioFormatNone, 0};

uint32_t U32(const Bytes& bytes, size_t offset) {
    // Copies in host byte order, so the little-endian fields of the file read correctly on a
    // little-endian host. The caller must keep the four bytes inside the vector.
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

uint16_t U16(const Bytes& bytes, size_t offset) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

std::string Code(const Bytes& bytes, size_t offset) {
    // The length is given because the code has no terminating zero in the file.
    return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, 4);
}

Bytes ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // This iterator reads raw characters and skips no white space, which a formatted read would
    // do.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A picture (or audio chunk) of n bytes in a buffer of its own.
struct Payload {
    explicit Payload(size_t n, uint8_t seed = 1) : bytes(n) {
        for (size_t i = 0; i < n; ++i) {
            // The value is cut to 8 bits. Seed 1 gives 1, 8, 15 and so on, so shifted or swapped
            // data shows up in a comparison, and payloads with different seeds differ.
            bytes[i] = static_cast<uint8_t>(seed + i * 7);
        }
    }
    Bytes bytes;
};

VideoFrame VideoFrameOf(Bytes& picture) {
    VideoFrame frame{};
    frame.formatId = kVideoFormatMjpeg;
    // The frame borrows the vector's memory. The vector must outlive the frame and must not be
    // resized; taking a non-const reference also keeps a temporary from being passed.
    frame.data = picture.data();
    frame.size = static_cast<uint32_t>(picture.size());
    frame.capacity = frame.size;
    return frame;
}

AudioFrame AudioFrameOf(Bytes& audio, Bytes* trailer = nullptr) {
    AudioFrame frame{};
    frame.formatId = kAudioFormat16Mono;
    frame.sampleRate = 16160;
    frame.data = audio.data();
    frame.size = static_cast<uint32_t>(audio.size());
    frame.capacity = frame.size;
    // Without a trailer the pointer stays null and the length 0 from the initialisation.
    if (trailer != nullptr) {
        frame.userData = trailer->data();
        frame.userDataLength = static_cast<uint32_t>(trailer->size());
    }
    return frame;
}

// "USR1", u16 length, length bytes.
Bytes Trailer(uint16_t length) {
    // The length is stored low byte first and does not count the 6 bytes before the data:
    // Trailer(100) is 106 bytes long.
    Bytes trailer = {'U', 'S', 'R', '1', static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    for (uint16_t i = 0; i < length; ++i) {
        trailer.push_back(static_cast<uint8_t>(i));
    }
    return trailer;
}

// A file object that keeps the bytes of writes up to keepLimit at their positions and
// only counts larger ones, so that files of gigabytes cost no memory. It can fail a
// chosen write (counted from 1).
class SparseMemoryFileIO : public FileIOInstance {
public:
    explicit SparseMemoryFileIO(size_t keepLimit = size_t{1} << 20) : m_keepLimit(keepLimit) {}

    bool Open(const std::string&, const std::string&) override {
        // Name and mode are ignored, so opening never fails here. The write counter is not reset
        // and goes on over a second Open.
        m_open = true;
        m_position = m_size = 0;
        m_writes.clear();
        return true;
    }
    int64_t Read(void*, size_t) override { return 0; }
    int64_t Write(const void* buffer, size_t n) override {
        // Empty writes return before the counter, so they take no number that failAtWrite could
        // hit.
        if (!m_open || n == 0) {
            return 0;
        }
        // With failAtWrite at 0 no write fails, because the counter is already 1 at the first
        // comparison. A failed write stores nothing and leaves position and size as they were.
        if (++writeCount == failAtWrite) {
            return -1;
        }
        if (n <= m_keepLimit) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            // Keyed by start position, so rewriting a header at the same place replaces the
            // earlier bytes. A write that starts inside an older one is kept beside it and does
            // not change it.
            m_writes[m_position] = Bytes(bytes, bytes + n);
        }
        // Moves on even when the bytes were too many to keep, so positions and size stay those of
        // a real file.
        m_position += static_cast<int64_t>(n);
        m_size = std::max(m_size, m_position);
        return static_cast<int64_t>(n);
    }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == SeekOrigin::Begin     ? 0
                             : origin == SeekOrigin::Current ? m_position
                                                             : m_size;
        if (!m_open || base + offset < 0) {
            return -1;
        }
        // A position past the end is allowed; the size grows just when something is written there.
        return m_position = base + offset;
    }
    int64_t Tell(SeekOrigin selector) override {
        return !m_open ? -1 : selector == SeekOrigin::End ? m_size : m_position;
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }

    // The bytes of one kept write that covers [position, position + n), or empty.
    Bytes At(int64_t position, size_t n) const {
        // Finds the first write that starts after the position; the one before it is the only
        // candidate. For writes at 0 and 332, a request for 340 steps back to the one at 332.
        auto write = m_writes.upper_bound(position);
        if (write == m_writes.begin()) {
            return {};
        }
        --write;
        const auto skip = static_cast<size_t>(position - write->first);
        // The request must lie wholly within that one write. It is not joined from neighbouring
        // writes, and bytes of a write that was only counted also give an empty result.
        if (skip + n > write->second.size()) {
            return {};
        }
        return Bytes(write->second.begin() + static_cast<std::ptrdiff_t>(skip),
                     write->second.begin() + static_cast<std::ptrdiff_t>(skip + n));
    }
    int64_t Size() const { return m_size; }

    int writeCount = 0;
    // Number of the write that returns -1, counted from 1; 0 turns this off.
    int failAtWrite = 0;

private:
    size_t m_keepLimit;
    bool m_open = false;
    int64_t m_position = 0;
    int64_t m_size = 0;
    std::map<int64_t, Bytes> m_writes;
};

// Two pictures of 1001 and 2000 bytes and 4096 audio bytes with a 106-byte trailer.
struct SmallRecording {
    // 1001 is not a multiple of four, so this picture needs padding, while the second one with
    // 2000 bytes does not. The seeds differ so that the payloads can be told apart.
    Bytes first = Payload(1001, 1).bytes;
    Bytes second = Payload(2000, 2).bytes;
    Bytes audio = Payload(4096, 3).bytes;
    Bytes trailer = Trailer(100);

    // Writes the chunks and ends the movie data unless told not to; the first failing
    // step, or "" when every step succeeded.
    std::string Write(AVIEnc& writer, bool finish = true) {
        if (writer.WriteVideoFrame(VideoFrameOf(first)) != 0) {
            return "video 1";
        }
        if (writer.WriteVideoFrame(VideoFrameOf(second)) != 0) {
            return "video 2";
        }
        if (writer.WriteAudioFrame(AudioFrameOf(audio, &trailer)) != 0) {
            return "audio";
        }
        // Without this step the file gets no index, which one of the tests checks.
        if (finish && writer.FinishSegment() != 0) {
            return "finish";
        }
        return "";
    }
};

Bytes WriteSmallFile(bool ownForm, bool finish) {
    const auto path = UniqueTempPath(ownForm ? "small.zeb" : "small.avi");
    DiskFileIO file;
    {
        AVIEnc writer(&file);
        // Both calls take the same arguments, so the two forms can be compared byte by byte.
        const int opened =
            ownForm ? writer.OpenOwnForm(path, kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160)
                    : writer.Open(path, kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160);
        // The function returns a value, so it cannot use the fatal ASSERT macros, which need a
        // void function.
        EXPECT_EQ(opened, 0);
        SmallRecording recording;
        EXPECT_EQ(recording.Write(writer, finish), "");
        // Close has to come before the file is read back, because the header still changes until
        // then.
        EXPECT_EQ(writer.Close(), 0);
        EXPECT_FALSE(writer.IsOpen());
    }
    Bytes bytes = ReadWholeFile(path);
    std::filesystem::remove(path);
    return bytes;
}

} // namespace

TEST(AVIEnc, WritesChunksIndexAndFinalHeader) {
    const Bytes file = WriteSmallFile(false, true);
    // The index starts at 328 + 7234 = 7562 and takes 8 + 3 x 16 = 56 bytes, which makes 7618. The
    // RIFF size is 8 less.
    ASSERT_EQ(file.size(), 7618u);
    EXPECT_EQ(Code(file, 0), "RIFF");
    EXPECT_EQ(U32(file, 4), 7610u);
    EXPECT_EQ(Code(file, 8), "AVI ");
    EXPECT_EQ(U32(file, 16), 300u);             // header list
    EXPECT_EQ(U32(file, 32), 33333u);           // microseconds per frame at 30 frames per second
    EXPECT_EQ(U32(file, 36), 0u + 32320);       // 3 x 30 / 1000 + audio bytes per second
    EXPECT_EQ(U32(file, 44), kAviFlagHasIndex); // has index
    EXPECT_EQ(U32(file, 48), 2u);               // total frames
    EXPECT_EQ(U32(file, 56), 2u);               // streams
    EXPECT_EQ(U32(file, 64), 640u);
    EXPECT_EQ(U32(file, 68), 480u);
    EXPECT_EQ(Code(file, 108), "vids");
    EXPECT_EQ(Code(file, 112), "MJPG");
    // Scale and rate express the frame rate as a fraction: 1000000 / 33333 is about 30 frames per
    // second.
    EXPECT_EQ(U32(file, 128), 33333u);   // scale
    EXPECT_EQ(U32(file, 132), 1000000u); // rate
    EXPECT_EQ(U32(file, 140), 2u);       // length
    EXPECT_EQ(U16(file, 178), 24u);
    EXPECT_EQ(Code(file, 180), "MJPG");
    // Room for an uncompressed picture with 3 bytes per pixel, 921600, not the size of the JPEG
    // data.
    EXPECT_EQ(U32(file, 184), 3u * 640 * 480);
    EXPECT_EQ(Code(file, 224), "auds");
    EXPECT_EQ(U32(file, 244), 2u);     // scale: bytes per sample frame
    EXPECT_EQ(U32(file, 248), 32320u); // rate: bytes per second
    // 4096 bytes of sound at 2 bytes per sample; the trailer is not counted.
    EXPECT_EQ(U32(file, 256), 2048u);  // length in sample frames
    EXPECT_EQ(U32(file, 268), 2u);
    EXPECT_EQ(U16(file, 280), 1u); // PCM
    EXPECT_EQ(U16(file, 282), 1u);
    EXPECT_EQ(U32(file, 284), 16160u);
    EXPECT_EQ(U32(file, 288), 32320u);
    EXPECT_EQ(U16(file, 292), 2u);
    EXPECT_EQ(U16(file, 294), 16u);
    EXPECT_EQ(Code(file, 304), "odml");
    EXPECT_EQ(U32(file, 316), 2u); // frames of all segments
    EXPECT_EQ(Code(file, 320), "LIST");
    // 4 for the "movi" code, 8 + 1004 and 8 + 2000 for the pictures, and 8 + 4096 + 106 for the
    // sound. The trailer counts in the list size although the chunk's own size leaves it out.
    EXPECT_EQ(U32(file, 324), 7234u);
    EXPECT_EQ(Code(file, 328), "movi");

    // Chunks at 332, 1344 and 3352: the picture of 1001 bytes takes 1004 with zeros.
    EXPECT_EQ(Code(file, 332), "00db");
    // The padding is included in the chunk size, so 1001 itself is stored nowhere.
    EXPECT_EQ(U32(file, 336), 1004u);
    EXPECT_EQ(Bytes(file.begin() + 340, file.begin() + 340 + 1001), SmallRecording().first);
    EXPECT_EQ(Bytes(file.begin() + 1341, file.begin() + 1344), Bytes(3, 0));
    EXPECT_EQ(Code(file, 1344), "00db");
    EXPECT_EQ(U32(file, 1348), 2000u);
    EXPECT_EQ(Code(file, 3352), "01wb");
    EXPECT_EQ(U32(file, 3356), 4096u);
    EXPECT_EQ(Bytes(file.begin() + 3360 + 4096, file.begin() + 3360 + 4096 + 106), Trailer(100));

    // The index follows the movie list: offsets from the "movi" code, sizes without trailer.
    const size_t index = 328 + 7234;
    EXPECT_EQ(Code(file, index), "idx1");
    EXPECT_EQ(U32(file, index + 4), 48u);
    const struct {
        const char* id;
        uint32_t flags, offset, size;
    } entries[] = {{"00db", 0x12, 4, 1004}, {"00db", 0x12, 1016, 2000}, {"01wb", 0, 3024, 4096}};
    // Offsets count from byte 328: the second picture at 1344 gives 1016, and the sound at 3352
    // gives 3024.
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = index + 8 + 16 * i;
        EXPECT_EQ(Code(file, at), entries[i].id);
        EXPECT_EQ(U32(file, at + 4), entries[i].flags);
        EXPECT_EQ(U32(file, at + 8), entries[i].offset);
        EXPECT_EQ(U32(file, at + 12), entries[i].size);
    }
}

TEST(AVIEnc, OwnFormDiffersOnlyInTheFormId) {
    Bytes avi = WriteSmallFile(false, true);
    const Bytes zeb = WriteSmallFile(true, true);
    EXPECT_EQ(Code(zeb, 0), "KVFF");
    // With the first four bytes made equal, the comparison covers the whole file, sizes and index
    // included.
    std::memcpy(avi.data(), "KVFF", 4);
    EXPECT_EQ(avi, zeb);
}

TEST(AVIEnc, CloseWithoutFinishSegmentLeavesNoIndex) {
    const Bytes file = WriteSmallFile(false, false);
    // The file ends at 328 + 7234 = 7562, where the index would have begun.
    ASSERT_EQ(file.size(), 332u - 4 + 7234);
    EXPECT_EQ(U32(file, 4), 320u + 7234);
    // Close still fills in sizes and the frame count, but the index flag must stay off when there
    // is no index to find.
    EXPECT_EQ(U32(file, 44), 0u);
    EXPECT_EQ(U32(file, 48), 2u);
}

TEST(AVIEnc, LeavesOutTheAudioStreamWithoutAudio) {
    SparseMemoryFileIO file;
    AVIEnc writer(&file);
    ASSERT_EQ(writer.Open("video-only.avi", kMjpeg640, AVIEnc::MjpegCodec(), 25, kNoAudio), 0);
    Bytes picture = Payload(100).bytes;
    EXPECT_EQ(writer.WriteVideoFrame(VideoFrameOf(picture)), 0);
    Bytes audio = Payload(10).bytes;
    EXPECT_EQ(writer.WriteAudioFrame(AudioFrameOf(audio)), -1) << "no audio stream to put it in";
    EXPECT_EQ(writer.FinishSegment(), 0);
    EXPECT_EQ(writer.Close(), 0);
    const Bytes main = file.At(0, 88);
    ASSERT_EQ(main.size(), 88u);
    // The odml list starts at 204 and takes 24 bytes, "movi" takes 4, the picture 8 + 100, and the
    // index 8 + 16. That gives 364, for a file of 372 bytes.
    EXPECT_EQ(U32(main, 4), 204u + 24 + 4 + 108 + 8 + 16); // header, movie list, index
    EXPECT_EQ(U32(main, 16), 228u - 20);
    EXPECT_EQ(U32(main, 56), 1u);
    EXPECT_EQ(U32(main, 32), 40000u);
    // With sound the odml code is at 304. Here it is at 212, because the 92 bytes of the audio
    // stream list are left out.
    EXPECT_EQ(Code(file.At(204 + 8, 4), 0), "odml");
    EXPECT_EQ(Code(file.At(228, 12), 8), "movi");
    EXPECT_EQ(Code(file.At(240, 4), 0), "00db");
}

TEST(AVIEnc, DummyVideoRepeatsTheLastPictureInTheIndex) {
    SparseMemoryFileIO file;
    AVIEnc writer(&file);
    ASSERT_EQ(writer.Open("dummy.avi", kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160), 0);
    // There is no picture to repeat yet, so this must fail.
    EXPECT_EQ(writer.WriteDummyVideo(), -1);
    Bytes picture = Payload(1001).bytes, audio = Payload(4096).bytes;
    EXPECT_EQ(writer.WriteVideoFrame(VideoFrameOf(picture)), 0);
    EXPECT_EQ(writer.WriteAudioFrame(AudioFrameOf(audio)), 0);
    const int64_t sizeBefore = file.Size();
    EXPECT_EQ(writer.WriteDummyVideo(), 0);
    EXPECT_EQ(file.Size(), sizeBefore) << "a dummy writes nothing";
    EXPECT_EQ(writer.FinishSegment(), 0);
    EXPECT_EQ(writer.Close(), 0);

    EXPECT_EQ(Code(file.At(sizeBefore, 4), 0), "idx1");
    const Bytes entries = file.At(sizeBefore + 8, 48);
    ASSERT_EQ(entries.size(), 48u);
    // The third index entry equals the first, not the second: the dummy repeats the last picture,
    // even though a sound chunk came after it.
    EXPECT_EQ(Bytes(entries.begin() + 32, entries.end()), Bytes(entries.begin(), entries.begin() + 16));
    const Bytes main = file.At(0, 88);
    // The dummy counts as a frame, so both frame counts say 2 although the file holds one picture.
    EXPECT_EQ(U32(main, 48), 2u);
    EXPECT_EQ(U32(file.At(316, 4), 0), 2u);
}

TEST(AVIEnc, RefusesWhatItCannotWrite) {
    SparseMemoryFileIO file;
    AVIEnc writer(&file);
    Bytes picture = Payload(100).bytes;
    // The same writer is used for the whole test, so each refusal must leave it fit for a later
    // Open.
    EXPECT_EQ(writer.WriteVideoFrame(VideoFrameOf(picture)), -1) << "not open";
    EXPECT_EQ(writer.FinishSegment(), -1);
    // Closing a writer that was never opened is not an error.
    EXPECT_EQ(writer.Close(), 0);

    const struct {
        const char* what;
        std::string name;
        VideoFormat video;
        uint32_t rate;
        AudioFormat audio;
    } refused[] = {
        {"no name", "", kMjpeg640, 30, kPcm16Mono16160},
        {"uncompressed video", "x.avi", {kVideoFormatBgr24, 640, 480, 1920}, 30, kPcm16Mono16160},
        {"frame rate 0", "x.avi", kMjpeg640, 0, kPcm16Mono16160},
        {"MP3 audio", "x.avi", kMjpeg640, 30, {kAudioFormatMp3, 44100}},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(writer.Open(c.name, c.video, AVIEnc::MjpegCodec(), c.rate, c.audio), 1) << c.what;
        EXPECT_FALSE(writer.IsOpen()) << c.what;
    }

    DiskFileIO disk;
    AVIEnc diskWriter(&disk);
    // The directory does not exist, so the file cannot be created. This needs a real disk file,
    // since the memory one opens for any name.
    EXPECT_EQ(diskWriter.Open((UniqueTempPath("missing") / "x.avi").string(), kMjpeg640, AVIEnc::MjpegCodec(),
                              30, kPcm16Mono16160),
              1);
    EXPECT_FALSE(diskWriter.IsOpen());

    ASSERT_EQ(writer.Open("x.avi", kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160), 0);
    VideoFrame tooBig = VideoFrameOf(picture);
    // One byte less than the frame's size of 100, so the frame claims more data than its buffer
    // holds.
    tooBig.capacity = 99;
    EXPECT_EQ(writer.WriteVideoFrame(tooBig), -1) << "size beyond the buffer";
    VideoFrame raw = VideoFrameOf(picture);
    raw.formatId = kVideoFormatBgr24;
    EXPECT_EQ(writer.WriteVideoFrame(raw), -1);
    EXPECT_EQ(writer.FinishSegment(), 0);
    EXPECT_EQ(writer.WriteVideoFrame(VideoFrameOf(picture)), -1) << "the movie data has ended";
    // Frames refused because of their arguments are not failed writes, so Close still reports
    // success.
    EXPECT_EQ(writer.Close(), 0);
}

TEST(AVIEnc, EveryFailedWriteIsReportedByTheCallThatMadeIt) {
    // A first run without failures finds out how many writes this recording takes.
    SparseMemoryFileIO counting;
    {
        AVIEnc writer(&counting);
        ASSERT_EQ(writer.Open("x.avi", kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160), 0);
        SmallRecording recording;
        ASSERT_EQ(recording.Write(writer), "");
        ASSERT_EQ(writer.Close(), 0);
    }
    const int writes = counting.writeCount;
    // Guards the loop below: with too few writes counted it would pass without testing much.
    ASSERT_GT(writes, 10);
    for (int failing = 1; failing <= writes; ++failing) {
        SparseMemoryFileIO file;
        file.failAtWrite = failing;
        AVIEnc writer(&file);
        std::string failed;
        // Open already writes to the file, so the first failures arise here. It must then close
        // the file object as well.
        if (writer.Open("x.avi", kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160) != 0) {
            failed = "open";
            EXPECT_FALSE(writer.IsOpen());
            EXPECT_FALSE(file.IsOpen());
        } else {
            SmallRecording recording;
            failed = recording.Write(writer);
            // Close is called even after a failed step. An earlier failure keeps its name; "close"
            // is noted just when every step before had succeeded.
            if (writer.Close() != 0) {
                failed = failed.empty() ? "close" : failed;
            }
        }
        EXPECT_NE(failed, "") << "write " << failing << " failed unreported";
    }
}

TEST(AVIEnc, ContinuesPast2000MiBInSegments) {
    // With a limit of 4096 the headers are kept, while pictures and sound data are only counted.
    SparseMemoryFileIO file(4096);
    AVIEnc writer(&file);
    ASSERT_EQ(writer.Open("big.avi", kMjpeg640, AVIEnc::MjpegCodec(), 30, kPcm16Mono16160), 0);
    constexpr uint32_t kPicture = 64u << 20;
    constexpr uint64_t kChunk = 8 + kPicture;
    Bytes picture(kPicture); // only its size is used: the file object keeps no big writes
    Bytes audio = Payload(32320).bytes, trailer = Trailer(10);
    // 32 chunks of 64 MiB pass 2000 MiB; so do the next 32, in the first segment.
    for (int i = 0; i < 64 + 3; ++i) {
        ASSERT_EQ(writer.WriteVideoFrame(VideoFrameOf(picture)), 0) << i;
    }
    ASSERT_EQ(writer.WriteAudioFrame(AudioFrameOf(audio, &trailer)), 0);
    ASSERT_EQ(writer.FinishSegment(), 0);
    const int64_t end = file.Size();
    ASSERT_EQ(writer.Close(), 0);

    // 31 pictures come to 1984 MiB and the 32nd passes 2000, so a segment closes after 32. The 67
    // pictures therefore split into 32, 32 and 3, and the sound goes into the last segment.
    const uint64_t firstMovie = 4 + 32 * kChunk;
    const int64_t segment1 = static_cast<int64_t>(332 + 32 * kChunk);
    // Each later segment opens with 24 bytes: RIFF, size, AVIX, LIST, size and "movi".
    const int64_t segment2 = static_cast<int64_t>(segment1 + 24 + 32 * kChunk);
    // The sound chunk adds 8 bytes of header, 32320 of data and a trailer of 6 + 10.
    const uint64_t lastBytes = 3 * kChunk + 8 + 32320 + 16;
    // 64 chunks of 64 MiB alone make 4 GiB, so with the headers this segment starts just beyond
    // what 32 bits can address.
    EXPECT_GT(segment2, int64_t{1} << 32) << "positions beyond 4 GiB";
    EXPECT_EQ(end, segment2 + 24 + static_cast<int64_t>(lastBytes)) << "no index";

    const Bytes main = file.At(0, 88);
    EXPECT_EQ(U32(main, 4), 320 + firstMovie);
    EXPECT_EQ(U32(main, 44), 0u) << "no index flag";
    EXPECT_EQ(U32(main, 48), 32u);
    EXPECT_EQ(U32(file.At(316, 4), 0), 67u) << "dmlh counts all segments";
    EXPECT_EQ(U32(file.At(324, 4), 0), firstMovie);
    EXPECT_EQ(U32(file.At(256, 4), 0), 0u) << "audio of the first RIFF chunk only";

    for (const auto& [position, bytes] : {std::pair{segment1, 32 * kChunk}, std::pair{segment2, lastBytes}}) {
        const Bytes header = file.At(position, 24);
        ASSERT_EQ(header.size(), 24u);
        EXPECT_EQ(Code(header, 0), "RIFF");
        // Behind the RIFF header's own 8 bytes come AVIX, the list header and "movi", 16 bytes
        // before the chunks. The list size counts just "movi" and the chunks, hence + 4 below.
        EXPECT_EQ(U32(header, 4), bytes + 16);
        EXPECT_EQ(Code(header, 8), "AVIX");
        EXPECT_EQ(Code(header, 12), "LIST");
        EXPECT_EQ(U32(header, 16), bytes + 4);
        EXPECT_EQ(Code(header, 20), "movi");
    }
    EXPECT_EQ(Code(file.At(segment2 + 24 + static_cast<int64_t>(3 * kChunk), 4), 0), "01wb");
}

TEST(AVIEnc, FfprobeReadsTheFile) {
    if (!OutsideToolAvailable("ffprobe") || !OutsideToolAvailable("ffmpeg")) {
        FAIL() << "ffprobe and ffmpeg are not installed (scripts/install-deps.sh)";
    }
    const auto path = UniqueTempPath("probe.avi");
    constexpr VideoFormat kSmall{kVideoFormatMjpeg, 64, 48, 0};
    DiskFileIO file;
    AVIEnc writer(&file);
    ASSERT_EQ(writer.Open(path, kSmall, AVIEnc::MjpegCodec(), 25, kPcm16Mono16160), 0);
    // Two seconds as the exports write them: 25 pictures, then the second's sound
    // decoded from 32 ADPCM blocks, with its user data behind it.
    std::mt19937 random(7);
    Bytes adpcm(32 * kImaBlockBytes);
    for (auto& b : adpcm) {
        b = static_cast<uint8_t>(random() & 0x77); // small codes keep the sound quiet
    }
    for (size_t block = 0; block < 32; ++block) {
        // Bytes 2 and 3 of a block header are the step index and a reserved zero. The random fill
        // can reach 119 in byte 2, but a step index may not exceed 88.
        adpcm[block * kImaBlockBytes + 2] = 10;
        adpcm[block * kImaBlockBytes + 3] = 0;
    }
    // One second of sound: 32 blocks of 505 samples are 16160 samples, at 2 bytes each.
    Bytes pcm(32320);
    ASSERT_EQ(ConvertPcm(adpcm.data(), pcm.data(), pcm.size(), ImaToPcm, adpcm.size(), kImaBlockBytes, true,
                         false, false, 0),
              32320);
    Bytes trailer = Trailer(40);
    for (int second = 0; second < 2; ++second) {
        for (int i = 0; i < 25; ++i) {
            // The number runs from 0 to 49 over both seconds, so each picture gets its own value.
            Bytes picture = EncodeTestJpeg(64, 48, second * 25 + i);
            ASSERT_FALSE(picture.empty());
            ASSERT_EQ(writer.WriteVideoFrame(VideoFrameOf(picture)), 0);
        }
        // The 46 trailer bytes lie between chunks and belong to none, so the tools have to find
        // the next chunk behind them.
        ASSERT_EQ(writer.WriteAudioFrame(AudioFrameOf(pcm, &trailer)), 0);
    }
    ASSERT_EQ(writer.FinishSegment(), 0);
    ASSERT_EQ(writer.Close(), 0);

    const auto streams =
        RunOutsideTool("ffprobe -v error -count_frames -show_entries "
                       "stream=codec_type,codec_name,nb_read_frames,r_frame_rate,sample_rate,"
                       "channels -of compact " +
                       ShellQuoted(path));
    ASSERT_TRUE(streams.has_value());
    EXPECT_THAT(*streams, testing::HasSubstr("codec_name=mjpeg|codec_type=video|r_frame_rate=25/1"));
    EXPECT_THAT(*streams, testing::HasSubstr("nb_read_frames=50"));
    EXPECT_THAT(*streams,
                testing::HasSubstr("codec_name=pcm_s16le|codec_type=audio|sample_rate=16160|channels=1"));
    // Decodes the whole file and throws the result away. Error messages are redirected into the
    // captured output, so an empty text means ffmpeg had nothing to complain about.
    const auto errors = RunOutsideTool("ffmpeg -v error -i " + ShellQuoted(path) + " -f null - 2>&1");
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(*errors, "");
    std::filesystem::remove(path);
}
