/*
 * Exercises the AVI reader AVIDec on recordings that BuildRecording synthesises, mostly held in
 * memory. A test usually sets options, builds the bytes, may overwrite chosen fields, opens the
 * reader, pulls pictures and sound until a read returns null, and compares indices, times and
 * sizes. The usual recording lasts two seconds: 25 pictures, one sound chunk, 25 pictures, one
 * sound chunk, so index entries 25 and 51 are sound and the others up to 50 are pictures. Frames
 * and chunks that a read hands out belong to the test, which frees them itself.
 */
#include "AVIDec.h"

#include "DiskFileIO.h"
#include "MemoryFileIO.h"
#include "OutsideTool.h"
#include "RecordingSynth.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Everything one pass over a recording delivered.
struct ReadResult {
    std::vector<VideoFrame> video; // headers only; data pointers are not kept
    // In milliseconds. The three sound vectors run in parallel: position n in each belongs to the
    // n-th sound chunk delivered.
    std::vector<int64_t> audioTimes;
    std::vector<uint32_t> audioSizes;
    std::vector<std::vector<uint8_t>> userData; // the reader's records
};

// Reads every video frame and audio chunk; the reads are bounded so that a reader
// that never ends fails the test rather than hanging it.
ReadResult ReadAll(AVIDec& reader) {
    ReadResult result;
    VideoFrame* frame = nullptr;
    // A skip count of 0 asks for the next frame. The pointer starts as null and the reader
    // allocates the frame through it, then uses it again on later calls, so it is freed once after
    // the loop.
    for (int i = 0; i < 100000 && reader.ReadVideoFrame(&frame, 0) != nullptr; ++i) {
        EXPECT_LE(frame->size, frame->capacity);
        result.video.push_back(*frame);
    }
    FreeVideoFrame(frame);
    AudioFrame* audio = nullptr;
    // Sound has a position of its own: it starts at the first chunk although the loop above has
    // already taken the video to its end.
    for (int i = 0; i < 100000 && reader.ReadAudioFrame(&audio) != nullptr; ++i) {
        result.audioTimes.push_back(audio->time);
        result.audioSizes.push_back(audio->size);
        // A chunk without user data carries a null pointer and length 0, which gives an empty
        // record here and keeps the vectors in step.
        result.userData.emplace_back(audio->userData, audio->userData + audio->userDataLength);
    }
    FreeAudioFrame(audio);
    return result;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    // Copying the bytes allows positions that are not multiples of four. The value is in the
    // host's byte order, so the little-endian fields of the file come out right on a little-endian
    // host. The caller must keep at + 4 within the vector.
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof(v));
    return v;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    // Overwrites four bytes in place and never grows the vector, so the positions of the other
    // chunks stay valid after a change.
    std::memcpy(bytes.data() + at, &v, sizeof(v));
}

// File position of the index entries of a synthesised recording (recorder form).
size_t IndexEntriesAt(const std::vector<uint8_t>& bytes) {
    // The list size is stored 4 bytes into the list header and counts from the "movi" code, so
    // code offset + size is the end of the list, where the index chunk starts. The 8 bytes added
    // pass that chunk's id and size.
    return kRecMovieCodeOffset + U32At(bytes, kRecMovieListOffset + 4) + 8;
}

RecordingSynthOptions TwoSecondsAt25() {
    RecordingSynthOptions options;
    // At 25 frames per second a frame lasts 40 ms, so 50 frames make two seconds with one sound
    // chunk each. Tests that need something else change the returned copy.
    options.frameCount = 50;
    options.frameRate = 25;
    return options;
}

} // namespace

TEST(AVIDec, ReadsFramesAndSoundWithTimesAndUserData) {
    struct Case {
        const char* name;
        bool withIndex;
        bool ownContainer;
    };
    // The expectations are the same whether frames are found through the index, by walking the
    // chunks, or in a file of the KVFF form. The index flags are the one exception.
    for (const Case& c : {Case{"index", true, false}, Case{"scan", false, false}, Case{"KVFF", true, true}}) {
        SCOPED_TRACE(c.name);
        RecordingSynthOptions options = TwoSecondsAt25();
        options.withIndex = c.withIndex;
        options.ownContainerForm = c.ownContainer;
        // The first number of a pair picks the sound chunk that the data follows: chunk 1 gets 498
        // bytes, the longest user data the reader accepts, and chunk 0 gets none.
        options.userData = {{1, std::vector<uint8_t>(498, 0x42)}, {0, {}}};
        MemoryFileIO file(BuildRecording(options));
        AVIDec reader(&file);
        ASSERT_EQ(reader.Open("synth", true), 0);
        ASSERT_NE(reader.GetVideoFormat(), nullptr);
        EXPECT_EQ(reader.GetVideoFormat()->formatId, kVideoFormatMjpeg);
        EXPECT_EQ(reader.GetVideoFormat()->width, options.width);
        ASSERT_NE(reader.GetAudioFormat(), nullptr);
        EXPECT_EQ(reader.GetAudioFormat()->formatId, kAudioFormat8Mono); // 4-bit IMA ADPCM, mono
        EXPECT_EQ(reader.GetAudioFormat()->sampleRate, 8080u);
        EXPECT_EQ(reader.GetWaveFormat()->formatTag, kWaveFormatImaAdpcm);
        EXPECT_EQ(reader.GetFrameRate(), 25u);
        EXPECT_EQ(reader.GetFrameCount(), 50u);
        // 1,000,000,000 / 25: the duration is in nanoseconds, whereas the times of frames are in
        // milliseconds.
        EXPECT_EQ(reader.GetFrameDuration(), 40000000);
        EXPECT_EQ(reader.GetAviContext()->clipInfo.signature, kClipInfoSignature);
        EXPECT_EQ(reader.GetAviContext()->clipInfo.start.minute, options.start.minute);

        const ReadResult r = ReadAll(reader);
        ASSERT_EQ(r.video.size(), 50u);
        for (uint32_t i = 0; i < 50; ++i) {
            EXPECT_EQ(r.video[i].index, i);
            // A time is index x 40 ms, so the last frame, 49, starts at 1960.
            EXPECT_EQ(r.video[i].time, int64_t{i} * 40);
            EXPECT_GT(r.video[i].size, 100u);
        }
        // The flags come from the index entry, so a recording read by scanning has none to report.
        EXPECT_EQ(r.video[0].indexFlags, c.withIndex ? kIndexFlagKeyFrame : 0u);
        ASSERT_EQ(r.audioTimes, (std::vector<int64_t>{0, 1000}));
        EXPECT_EQ(r.audioSizes, (std::vector<uint32_t>{4096, 4096}));
        EXPECT_TRUE(r.userData[0].empty());
        // The reader puts a header of three 32-bit words before the data, here 1, 12 and 498. The
        // record is therefore 12 + 498 = 510 bytes long.
        ASSERT_EQ(r.userData[1].size(), 12u + 498);
        EXPECT_EQ(U32At(r.userData[1], 0), 1u);
        EXPECT_EQ(U32At(r.userData[1], 4), 12u);
        EXPECT_EQ(U32At(r.userData[1], 8), 498u);
        EXPECT_EQ(r.userData[1].back(), 0x42);
        // The counter holds the number of the next frame, so after frame 49 it equals the frame
        // count.
        EXPECT_EQ(reader.GetCurrentFrame(), 50u);
        reader.Close();
        EXPECT_FALSE(reader.IsOpen());
        // Closing the reader also closes the file object it was given, although that object
        // belongs to the test.
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(AVIDec, FrameCountOfZeroGivesOneFrameAndNoSound) {
    RecordingSynthOptions options = TwoSecondsAt25();
    // The 50 frames are still in the file; just the count in the header is 0. The reader then
    // stops after a single frame and delivers no sound.
    options.headerFrameCount = 0;
    MemoryFileIO file(BuildRecording(options));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    const ReadResult r = ReadAll(reader);
    EXPECT_EQ(r.video.size(), 1u);
    EXPECT_TRUE(r.audioTimes.empty());
    EXPECT_EQ(reader.SeekVideo(0), -1); // read by scanning: no seek
    reader.Close();
}

TEST(AVIDec, SeekLandsOnTheSecondAndKeepsTheSoundInStep) {
    struct Case {
        const char* name;
        std::vector<uint32_t> framesPerSecond;
        uint32_t target;
        // Frame number that SeekVideo returns. It is the first frame of the second that holds the
        // target: with 25 frames in each second, 37 lands on 25 and 3 lands on 0.
        int64_t landed;
        // Time in milliseconds of both the frame and the sound chunk read next. In the long case
        // 26 real and 24 dummy frames make 50, and 50 x 40 ms is 2000, while the frame index stays
        // 26. Time is therefore not index x 40 there.
        int64_t nextTime;
    };
    const Case cases[] = {
        {"whole seconds", {25, 25, 25}, 37, 25, 1000},
        // The second before the target holds 26 frames: 24 dummy frames, audio count 2.
        {"long second", {26, 25, 25}, 37, 26, 2000},
        {"first second", {25, 25, 25}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSynthOptions options = TwoSecondsAt25();
        options.framesPerSecond = c.framesPerSecond;
        // A count of 0 leaves the number of frames to the list of frames per second.
        options.frameCount = 0;
        MemoryFileIO file(BuildRecording(options));
        AVIDec reader(&file);
        ASSERT_EQ(reader.Open("synth", true), 0);
        EXPECT_EQ(reader.SeekVideo(c.target), c.landed);
        VideoFrame* frame = nullptr;
        ASSERT_NE(reader.ReadNextVideoFrame(&frame), nullptr);
        EXPECT_EQ(frame->index, static_cast<uint32_t>(c.landed));
        EXPECT_EQ(frame->time, c.nextTime);
        FreeVideoFrame(frame);
        AudioFrame* audio = nullptr;
        // The seek moves the sound position too. The next chunk must be the one for the second
        // landed on, or picture and sound would drift apart.
        ASSERT_NE(reader.ReadAudioFrame(&audio), nullptr);
        EXPECT_EQ(audio->time, c.nextTime);
        FreeAudioFrame(audio);
        reader.Close();
    }
}

// Without sound chunks there is no second to keep in step with: the seek lands on
// the target itself, near the start, in the middle and on the last frame.
TEST(AVIDec, SeekWithoutSoundLandsOnTheTarget) {
    RecordingSynthOptions options = TwoSecondsAt25();
    options.withAudio = false;
    MemoryFileIO file(BuildRecording(options));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    // Picks the first frame, one more in the first second, one in the next and the last one. Frame
    // 37 must report 37 x 40 = 1480 ms.
    for (uint32_t target : {0u, 3u, 37u, 49u}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(reader.SeekVideo(target), target);
        VideoFrame* frame = nullptr;
        ASSERT_NE(reader.ReadNextVideoFrame(&frame), nullptr);
        EXPECT_EQ(frame->index, target);
        EXPECT_EQ(frame->time, int64_t{target} * 40);
        FreeVideoFrame(frame);
    }
    reader.Close();
}

TEST(AVIDec, SeekFailsBeyondTheEndAndWithoutIndex) {
    RecordingSynthOptions options = TwoSecondsAt25();
    MemoryFileIO file(BuildRecording(options));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    VideoFrame* frame = nullptr;
    // Passes frames 0 to 3 and delivers frame 4, which leaves 5 as the next one.
    ASSERT_NE(reader.ReadVideoFrame(&frame, 4), nullptr);
    EXPECT_EQ(frame->index, 4u);
    // Frames are numbered 0 to 49, so 50 is the smallest number that must fail.
    EXPECT_EQ(reader.SeekVideo(50), -1);
    EXPECT_EQ(reader.GetCurrentFrame(), 5u); // unchanged
    EXPECT_EQ(reader.GetPosition(), 5 * 40000000);
    // The null is no sign of failure: the call delivers no frame and just moves on past frames 5,
    // 6 and 7.
    EXPECT_EQ(reader.SkipVideoFrames(3), nullptr);
    ASSERT_NE(reader.ReadNextVideoFrame(&frame), nullptr);
    EXPECT_EQ(frame->index, 8u); // exactly the skipped frames passed
    EXPECT_EQ(frame->time, 320);
    reader.Close();

    options.withIndex = false;
    MemoryFileIO unindexed(BuildRecording(options));
    AVIDec scanner(&unindexed);
    ASSERT_EQ(scanner.Open("synth", true), 0);
    // The frame filled by the first reader is handed to the second. It is not tied to the reader
    // that allocated it and stays usable after that reader's Close, so it is freed once at the
    // end.
    ASSERT_NE(scanner.ReadVideoFrame(&frame, 4), nullptr);
    // Frame 10 exists, but without an index there is no table to find it in. Unlike the failure
    // beyond the end, this one sets the counters back to 0.
    EXPECT_EQ(scanner.SeekVideo(10), -1);
    EXPECT_EQ(scanner.GetCurrentFrame(), 0u); // the counters were reset
    FreeVideoFrame(frame);
    scanner.Close();
}

TEST(AVIDec, ChunksInFileOrderAndByIndex) {
    RecordingSynthOptions options = TwoSecondsAt25();
    options.userData = {{0, {'a', 'b', 'c'}}};
    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "index" : "scan");
        options.withIndex = withIndex;
        MemoryFileIO file(BuildRecording(options));
        AVIDec reader(&file);
        ASSERT_EQ(reader.Open("synth", true), 0);
        AviChunk* chunk = nullptr;
        std::string order;
        for (int i = 0; i < 1000 && reader.ReadNextChunk(&chunk) != nullptr; ++i) {
            // A chunk with another id becomes a '?', so the comparison below fails and shows where
            // in the file it came.
            order += chunk->id == FourCCNumber(kIdAudioWb)   ? 'a'
                     : chunk->id == FourCCNumber(kIdVideoDc) ? 'v'
                                                             : '?';
        }
        EXPECT_EQ(order, std::string(25, 'v') + "a" + std::string(25, 'v') + "a");
        if (withIndex) {
            // Entry 25 is the first sound chunk. ReadNextChunk has already run to the end by now,
            // so this also shows that a read by index does not depend on the current position.
            ASSERT_NE(reader.ReadChunkDataByIndex(&chunk, 25), nullptr);
            EXPECT_EQ(chunk->size, 4096u);
            // The trailer lies behind the 4096 bytes that the chunk size counts: a code of 4
            // bytes, a 16-bit length and 3 bytes of data, 9 in all. The literal is split because
            // a, b and c are hex digits and would otherwise be taken into the \x00 escape.
            EXPECT_EQ(std::memcmp(chunk->data + 4096,
                                  "USR1\x03\x00"
                                  "abc",
                                  9),
                      0);
            // 25 + 1 + 25 + 1 chunks give entries 0 to 51, so 52 is the first one past the index.
            EXPECT_EQ(reader.ReadChunkDataByIndex(&chunk, 52), nullptr);
        }
        reader.FreeChunk(chunk);
        reader.Close();
    }
}

TEST(AVIDec, ChunkByIndexRefusesAHeaderThatIsNoDataChunk) {
    std::vector<uint8_t> bytes = BuildRecording(TwoSecondsAt25());
    // An index entry takes 16 bytes, with the id, flags, offset and size at 0, 4, 8 and 12. The
    // offset counts from the "movi" code, hence the sum in the next line.
    const size_t entry = IndexEntriesAt(bytes) + 3 * sizeof(AviIndexEntry);
    const size_t header = kRecMovieCodeOffset + U32At(bytes, entry + 8);
    PutU32(bytes, header, FourCC("JUNK"));
    MemoryFileIO file(std::move(bytes));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    AviChunk* chunk = nullptr;
    // The index entry still describes a picture. The reader has to look at the id in the file
    // itself and refuse, and the refusal must not affect entry 4.
    EXPECT_EQ(reader.ReadChunkDataByIndex(&chunk, 3), nullptr);
    ASSERT_NE(reader.ReadChunkDataByIndex(&chunk, 4), nullptr);
    reader.FreeChunk(chunk);
    reader.Close();
}

TEST(AVIDec, OpenRefusesWhatIsNoRecording) {
    std::vector<uint8_t> notAvi = BuildRecording(TwoSecondsAt25());
    // The form type stands at byte 8, behind the RIFF code and its size.
    PutU32(notAvi, 8, FourCC("WAVE"));
    std::vector<uint8_t> noMovie = BuildRecording(TwoSecondsAt25());
    // One changed letter is enough to hide the movie list, while the headers before it stay
    // intact.
    PutU32(noMovie, kRecMovieCodeOffset, FourCC("mova"));
    for (std::vector<uint8_t>* bytes : {&notAvi, &noMovie}) {
        MemoryFileIO file(*bytes);
        AVIDec reader(&file);
        EXPECT_EQ(reader.Open("synth", true), 1);
        // A refused Open leaves both the reader and the file object closed, so this path needs no
        // Close.
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(file.IsOpen());
    }
    DiskFileIO disk;
    AVIDec reader(&disk);
    EXPECT_EQ(reader.Open("/nonexistent/recording.avi", true), 1);
}

// The video packets ffprobe counts in a recording.
std::string ProbeVideoPackets(const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = UniqueTempPath("damaged.avi");
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before ffprobe reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // With p=0 the csv output is the bare number and a line break, so the caller adds a line break
    // to the count it expects.
    const auto probe = RunOutsideTool("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 " +
                                      ShellQuoted(path));
    std::filesystem::remove(path);
    // A tool that could not run gives a text that equals no packet count, so the caller's
    // comparison fails and shows the reason.
    return probe.value_or("ffprobe failed");
}

// Damage of the kinds real cards show; each must end in an error or skipped frames.
TEST(AVIDec, DamagedFilesGiveErrorsOrSkippedFrames) {
    const std::vector<uint8_t> good = BuildRecording(TwoSecondsAt25(), false);
    const size_t entries = IndexEntriesAt(good);
    // The first chunk header follows directly on the four bytes of the "movi" code.
    const size_t firstChunk = kRecMovieCodeOffset + 4;
    struct Case {
        const char* name;
        // Works on a copy of the good recording, at positions taken from the undamaged bytes.
        std::function<void(std::vector<uint8_t>&)> damage;
        // Number of frames ReadAll must deliver. A 0 also accepts that Open refuses the file.
        size_t expectedFrames;
    };
    const Case cases[] = {
        // Without its index the file is walked; the frame the cut went through is lost.
        {"cut in the movie data", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, 25},
        {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(300); }, 0},
        // The index still gives the frame's size.
        {"chunk size 0xFFFFFFF8", [&](std::vector<uint8_t>& b) { PutU32(b, firstChunk + 4, 0xFFFFFFF8); },
         50},
        {"movie list size 0xFFFFFFF8",
         [](std::vector<uint8_t>& b) { PutU32(b, kRecMovieListOffset + 4, 0xFFFFFFF8); }, 50},
        {"RIFF size 0xFFFFFFF8", [](std::vector<uint8_t>& b) { PutU32(b, 4, 0xFFFFFFF8); }, 50},
        {"index entry past the end",
         [&](std::vector<uint8_t>& b) { PutU32(b, entries + 2 * sizeof(AviIndexEntry) + 8, 0x7FFFFFF0); },
         49},
        {"index size past the end", [&](std::vector<uint8_t>& b) { PutU32(b, entries - 4, 0xFFFFFFF0); }, 50},
        {"index chunk size too large",
         [&](std::vector<uint8_t>& b) { PutU32(b, entries + 5 * sizeof(AviIndexEntry) + 12, 0x00FFFFFF); },
         49},
        {"zero frame rate and scale",
         [](std::vector<uint8_t>& b) {
             // Three fields can yield a frame duration: the rate, the scale just before it, and
             // the microseconds per frame at byte 32. All are cleared, so a reader that divides by
             // one of them unchecked would be caught.
             PutU32(b, kRecFrameRateOffset, 0);
             PutU32(b, kRecFrameRateOffset - 4, 0);
             PutU32(b, 32, 0);
         },
         50},
        {"picture larger than the frame buffer",
         [](std::vector<uint8_t>& b) {
             PutU32(b, 172 + 4, 2); // the bitmap header's width and height: a 2 x 2 buffer
             PutU32(b, 172 + 8, 2);
         },
         0},
        // The main header becomes a list: no frame count, so a single frame.
        {"nested lists", [](std::vector<uint8_t>& b) { PutU32(b, 24, kIdList); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        MemoryFileIO file(std::move(bytes));
        AVIDec reader(&file);
        // Refusing the file is a valid result just for the cases that expect no frames.
        if (reader.Open("synth", true) != 0) {
            EXPECT_EQ(c.expectedFrames, 0u);
            continue;
        }
        const ReadResult r = ReadAll(reader);
        EXPECT_EQ(r.video.size(), c.expectedFrames);
        // A lost frame may leave a gap in the indices, but no frame may come twice or out of
        // order.
        for (uint32_t i = 1; i < r.video.size(); ++i) {
            EXPECT_GT(r.video[i].index, r.video[i - 1].index);
        }
        // From here on the results are not compared. The calls drive the reader on after damage,
        // through a seek, a second pass, the chunk walk and the index, and must simply return.
        reader.SeekVideo(30);
        ReadAll(reader);
        AviChunk* chunk = nullptr;
        for (int i = 0; i < 1000 && reader.ReadNextChunk(&chunk) != nullptr; ++i) {
        }
        // The undamaged index has 52 entries, so the last eight numbers are out of range even
        // there.
        for (uint32_t i = 0; i < 60; ++i) {
            reader.ReadChunkDataByIndex(&chunk, i);
        }
        reader.FreeChunk(chunk);
        reader.Close();
    }
}

// Moves the padding chunk at the end of the header list to just behind the main
// header, as other recorders place it: every later header chunk comes after it.
void PaddingBehindMainHeader(std::vector<uint8_t>& bytes) {
    size_t junk = 0;
    // Steps byte by byte, since nothing is assumed about alignment. The id alone could match by
    // chance, so the chunk must also end exactly where the movie list starts: position + 8 + size.
    // The bound keeps both 4-byte reads ahead of the movie list.
    while (junk + 8 <= kRecMovieListOffset &&
           (U32At(bytes, junk) != kIdJunk || junk + 8 + U32At(bytes, junk + 4) != kRecMovieListOffset)) {
        ++junk;
    }
    // When nothing matched, junk + 8 has passed the list offset and this fails. A fatal assertion
    // leaves just this helper, and it needs the void return type.
    ASSERT_LT(junk + 8, kRecMovieListOffset);
    // 12 bytes of RIFF header and 12 of list header come first, then 8 bytes of chunk header and
    // the main header itself.
    constexpr size_t kBehindMainHeader = 24 + 8 + sizeof(AviMainHeader);
    std::vector<uint8_t> moved(bytes.begin() + junk, bytes.begin() + kRecMovieListOffset);
    // Erasing and inserting the same number of bytes leaves the movie list where it was, so the
    // list sizes and the index offsets stay right. The insert position lies before the erased
    // range and is not shifted by it.
    bytes.erase(bytes.begin() + junk, bytes.begin() + kRecMovieListOffset);
    bytes.insert(bytes.begin() + kBehindMainHeader, moved.begin(), moved.end());
}

// Damage that a power cut or a bad sector leaves costs only the chunks it hit: the
// reader finds the next chunk header and keeps every whole frame and sound chunk,
// as many frames as ffprobe reads from the same file. A frame whose chunk id was
// lost cannot be counted, so the frames after it move up by one.
TEST(AVIDec, DamagedChunkCostsOnlyItself) {
    // A missing ffprobe fails the test instead of skipping it, because the expected counts are
    // checked against that tool.
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is needed (scripts/install-deps.sh)";
    const std::vector<uint8_t> indexed = BuildRecording(TwoSecondsAt25());
    RecordingSynthOptions options = TwoSecondsAt25();
    options.withIndex = false;
    const std::vector<uint8_t> unindexed = BuildRecording(options);
    const size_t entries = IndexEntriesAt(indexed);
    auto chunkHeader = [&](size_t entry) {
        // The positions come from the index of the indexed recording but are applied to the
        // unindexed one. That works because both are built from the same options and differ just
        // in having an index.
        return kRecMovieCodeOffset + U32At(indexed, entries + entry * sizeof(AviIndexEntry) + 8);
    };
    struct Case {
        const char* name;
        bool withIndex;
        std::function<void(std::vector<uint8_t>&)> damage;
        // Expected from the reader and from ffprobe alike.
        size_t frames;
        size_t sounds;
        uint32_t indexAfterDamage; // frame index of the fourth frame delivered
        uint32_t lastIndex;
    };
    const Case cases[] = {
        {"video chunk size past the list", false, [&](auto& b) { PutU32(b, chunkHeader(3) + 4, 0xFFFFFFF8); },
         49, 2, 4, 49},
        {"bad sector over a video chunk header", false,
         [&](auto& b) { std::memset(b.data() + chunkHeader(3), 0xFF, 8); }, 49, 2, 3, 48},
        {"sound chunk size past the list", false,
         [&](auto& b) { PutU32(b, chunkHeader(25) + 4, 0x7FFFFFF0); }, 50, 1, 3, 49},
        {"padding behind the main header", false, PaddingBehindMainHeader, 50, 2, 3, 49},
        {"padding behind the main header, indexed", true, PaddingBehindMainHeader, 50, 2, 3, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.withIndex ? indexed : unindexed;
        c.damage(bytes);
        // Must come before the bytes are moved into the file object, which leaves the vector
        // without them.
        EXPECT_EQ(ProbeVideoPackets(bytes), std::to_string(c.frames) + "\n");
        MemoryFileIO file(std::move(bytes));
        AVIDec reader(&file);
        ASSERT_EQ(reader.Open("synth", true), 0);
        // With the padding moved, the stream headers come after it. A reader that stopped at the
        // padding would have no format here.
        ASSERT_NE(reader.GetVideoFormat(), nullptr);
        EXPECT_EQ(reader.GetVideoFormat()->formatId, kVideoFormatMjpeg);
        const ReadResult r = ReadAll(reader);
        ASSERT_EQ(r.video.size(), c.frames);
        EXPECT_EQ(r.video[3].index, c.indexAfterDamage);
        EXPECT_EQ(r.video.back().index, c.lastIndex);
        ASSERT_EQ(r.audioTimes.size(), c.sounds);
        EXPECT_EQ(r.audioTimes.back(), 1000); // a lost sound chunk still counts its second
        reader.Close();
    }
}

TEST(AVIDec, SkippedFrameKeepsTheTimesOfTheFramesAfterIt) {
    std::vector<uint8_t> bytes = BuildRecording(TwoSecondsAt25(), false);
    // Breaks the file offset in the entry of frame 2, which makes that frame unreadable while the
    // entry still counts it.
    PutU32(bytes, IndexEntriesAt(bytes) + 2 * sizeof(AviIndexEntry) + 8, 0x7FFFFFF0);
    MemoryFileIO file(std::move(bytes));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    const ReadResult r = ReadAll(reader);
    ASSERT_EQ(r.video.size(), 49u);
    EXPECT_EQ(r.video[2].index, 3u);
    // Frame 3 keeps its own time, 3 x 40 = 120 ms, and does not move up to the 80 ms of the lost
    // frame.
    EXPECT_EQ(r.video[2].time, 120);
    reader.Close();
}

// Random damage, many times over with a fixed seed: the reader must neither crash nor hang.
TEST(AVIDec, SurvivesRandomMutation) {
    RecordingSynthOptions options = TwoSecondsAt25();
    options.userData = {{0, {1, 2, 3}}};
    const std::vector<uint8_t> indexed = BuildRecording(options);
    options.withIndex = false;
    const std::vector<uint8_t> scanned = BuildRecording(options);
    // The standard fixes the output of this generator, so a failing round comes back on the next
    // run. Adding or removing a draw anywhere below changes the damage in all later rounds.
    std::mt19937 random(20261221);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bytes = round % 2 == 0 ? indexed : scanned;
        const int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations; ++m) {
            // Mostly where the sizes and offsets are: the header, the chunk heads, the index.
            const size_t span = random() % 3 == 0 ? bytes.size() : std::min<size_t>(bytes.size(), 1024);
            // The span cannot be 0, because the cut in case 2 keeps at least one byte.
            const size_t at = random() % span;
            switch (random() % 4) {
            case 0:
                bytes[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                if (at + 4 <= bytes.size()) {
                    // Values at the limits of signed and unsigned 32-bit numbers, where adding a
                    // header size or a position can wrap round.
                    const uint32_t values[] = {0, 0xFFFFFFFF, 0xFFFFFFF8, 0x7FFFFFFF, 0x80000000, 1, 4};
                    PutU32(bytes, at, values[random() % 7]);
                }
                break;
            case 2:
                bytes.resize(at + 1);
                break;
            default:
                if (at + 4 <= bytes.size()) {
                    PutU32(bytes, at, static_cast<uint32_t>(random()));
                }
            }
        }
        // 64 to 463 bytes before the end, which in an undamaged file falls within the 52 x 16 =
        // 832 bytes of index entries.
        const size_t back = 64 + random() % 400;
        if (round % 2 == 0 && bytes.size() >= back + 4) { // damage the index at the end too
            PutU32(bytes, bytes.size() - back, static_cast<uint32_t>(random()));
        }
        MemoryFileIO file(std::move(bytes));
        AVIDec reader(&file);
        if (reader.Open("mutated", true) != 0) {
            continue;
        }
        ReadAll(reader);
        // Numbers up to 59 are drawn, so some of the seeks go past the last frame.
        reader.SeekVideo(static_cast<uint32_t>(random() % 60));
        ReadAll(reader);
        AviChunk* chunk = nullptr;
        for (int i = 0; i < 2000 && reader.ReadNextChunk(&chunk) != nullptr; ++i) {
        }
        reader.ReadChunkDataByIndex(&chunk, static_cast<uint32_t>(random() % 60));
        reader.FreeChunk(chunk);
        reader.Close();
    }
}

// Positions past 2 GiB: a sparse file whose second picture lies 2.1 GiB into the movie list.
TEST(AVIDec, ReadsChunksBeyondTwoGiB) {
    RecordingSynthOptions options;
    options.frameCount = 2;
    // Without sound the index has just two entries, one for each picture.
    options.withAudio = false;
    const std::vector<uint8_t> small = BuildRecording(options, false);
    const size_t entries = IndexEntriesAt(small);
    std::vector<AviIndexEntry> index(2);
    std::memcpy(index.data(), small.data() + entries, sizeof(AviIndexEntry) * 2);
    const uint32_t secondSize = index[1].size;
    // Takes the chunk header together with its data, 8 + secondSize bytes, so that it can be
    // written elsewhere unchanged.
    std::vector<uint8_t> second(small.begin() + kRecMovieCodeOffset + index[1].offset,
                                small.begin() + kRecMovieCodeOffset + index[1].offset + 8 + secondSize);

    // 2,281,701,376 lies above 2^31 and below 2^32: it fits the 32-bit fields of the file but
    // turns negative in a signed 32-bit variable.
    constexpr uint32_t kFarOffset = 0x88000000;                      // from the "movi" code
    const uint64_t movieSize = uint64_t{kFarOffset} + second.size(); // counted from the "movi" code
    // The file keeps everything up to the second picture. Behind that comes a gap which is seeked
    // over and never written.
    std::vector<uint8_t> head(small.begin(), small.begin() + kRecMovieCodeOffset + index[1].offset);
    PutU32(head, kRecMovieListOffset + 4, static_cast<uint32_t>(movieSize));
    const uint64_t indexAt = kRecMovieCodeOffset + movieSize;
    // The index ends 8 + 2 x 16 bytes after indexAt. The RIFF size leaves out its own 8-byte
    // header, hence the subtraction.
    PutU32(head, 4, static_cast<uint32_t>(indexAt + 8 + 2 * sizeof(AviIndexEntry) - 8));
    index[1].offset = kFarOffset;

    const auto path = std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "far_chunks.avi");
    {
        // The writing object lives in this block alone and is gone before the reader opens the
        // same path.
        DiskFileIO out;
        ASSERT_TRUE(out.Open(path.string(), "w+b"));
        ASSERT_EQ(out.Write(head.data(), head.size()), static_cast<int64_t>(head.size()));
        ASSERT_EQ(out.Seek(kRecMovieCodeOffset + int64_t{kFarOffset}, SeekOrigin::Begin),
                  kRecMovieCodeOffset + int64_t{kFarOffset});
        ASSERT_EQ(out.Write(second.data(), second.size()), static_cast<int64_t>(second.size()));
        // Written straight after the moved picture, which ends at indexAt, just where the list
        // size says the movie data stops.
        const RiffChunkHeader idx1{kIdIdx1, 2 * sizeof(AviIndexEntry)};
        ASSERT_EQ(out.Write(&idx1, sizeof(idx1)), 8);
        ASSERT_EQ(out.Write(index.data(), 2 * sizeof(AviIndexEntry)), 32);
    }
    DiskFileIO file;
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open(path.string(), true), 0);
    VideoFrame* frame = nullptr;
    ASSERT_NE(reader.ReadVideoFrame(&frame, 1), nullptr);
    EXPECT_EQ(frame->index, 1u);
    ASSERT_EQ(frame->size, secondSize);
    // The 8 bytes skipped are the chunk header, which is not part of the frame's data.
    EXPECT_EQ(std::memcmp(frame->data, second.data() + 8, secondSize), 0);
    FreeVideoFrame(frame);
    AviChunk* chunk = nullptr;
    ASSERT_NE(reader.ReadChunkDataByIndex(&chunk, 1), nullptr);
    EXPECT_EQ(chunk->size, secondSize);
    reader.FreeChunk(chunk);
    reader.Close();
    std::filesystem::remove(path);
}

TEST(AVIDec, OpenWithoutParseOnlyChecksTheForm) {
    MemoryFileIO file(BuildRecording(TwoSecondsAt25()));
    AVIDec reader(&file);
    // With false the headers are not parsed: the file counts as open, but the frame count stays 0
    // and no frame can be read.
    ASSERT_EQ(reader.Open("synth", false), 0);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetFrameCount(), 0u);
    VideoFrame* frame = nullptr;
    EXPECT_EQ(reader.ReadVideoFrame(&frame, 0), nullptr);
    // A failed first read must not leave an allocated frame behind, as the test frees none.
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(reader.SetUserParams(7, 8), 7u);
    reader.Close();
    // Close clears the values stored by SetUserParams.
    EXPECT_EQ(reader.UserValue1(), 0u);
}

TEST(AVIDec, StrdOfAnotherSizeIsNoClipInformation) {
    std::vector<uint8_t> bytes = BuildRecording(TwoSecondsAt25());
    // The size field of a chunk lies in the 4 bytes before its data. With a size of 140 the chunk
    // is not taken as clip information, so the signature stays 0.
    PutU32(bytes, kRecClipInfoOffset - 4, 140);
    MemoryFileIO file(std::move(bytes));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    EXPECT_EQ(reader.GetAviContext()->clipInfo.signature, 0u);
    EXPECT_NE(reader.GetAudioFormat(), nullptr); // the audio stream list behind it is still read
    reader.Close();
}

TEST(AVIDec, AudioFrameTooSmallIsEnlargedOrPassed) {
    MemoryFileIO file(BuildRecording(TwoSecondsAt25()));
    AVIDec reader(&file);
    ASSERT_EQ(reader.Open("synth", true), 0);
    // 100 bytes cannot hold a chunk of 4096.
    AudioFrame* small = AllocAudioFrame({kAudioFormat8Mono, 8080}, 100);
    ASSERT_NE(small, nullptr);
    // ReadAudioFrameInto may not enlarge the frame, so it passes both chunks and returns null.
    // That uses up the sound, and the seek to 0 is needed before anything can be read again.
    EXPECT_EQ(reader.ReadAudioFrameInto(small), nullptr); // cannot take the chunk, nothing left after it
    EXPECT_EQ(reader.SeekVideo(0), 0);
    // ReadAudioFrame may replace the frame to make it larger. After the call just the pointer it
    // was given is valid, so frame is freed and small is not touched again.
    AudioFrame* frame = small;
    ASSERT_NE(reader.ReadAudioFrame(&frame), nullptr);
    EXPECT_GE(frame->capacity, 4096u);
    EXPECT_EQ(frame->size, 4096u);
    EXPECT_EQ(frame->time, 0);
    FreeAudioFrame(frame);
    reader.Close();
}

TEST(AVIDec, FindsTheFirstH264PictureType) {
    struct Case {
        std::vector<uint8_t> bytes;
        // The low five bits of the byte after the start code: 0x65 gives 5 and 0x41 gives 1. A
        // result of 0 means no picture was found, as for 0x67, whose type 7 is a parameter set.
        int type;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0x65, 0, 0, 0, 0, 0}, 5},
        {{0, 0, 0, 1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x41, 0, 0, 0, 0, 0},
         1}, // unreferenced refresh passed
        {{0, 0, 0, 1, 0x67, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 1, 0xE5, 0, 0, 0, 0, 0}, 0}, // top bit set
        {{0, 0, 0, 1, 0x65}, 0},                // inside the last 5 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AVIDec::FindH264PictureType(c.bytes.data(), c.bytes.size()), c.type);
    }
    EXPECT_EQ(AVIDec::FindH264PictureType(nullptr, 0), 0);
}

TEST(AVIDec, TrailerLengthOutsideOneTo498IsNoUserData) {
    RecordingSynthOptions options = TwoSecondsAt25();
    options.userData = {{0, {'a', 'b', 'c'}}};
    const std::vector<uint8_t> good = BuildRecording(options);
    // Entry 25 is the sound chunk of the first second, the one that was given user data.
    const size_t audioEntry = IndexEntriesAt(good) + 25 * sizeof(AviIndexEntry);
    const size_t trailer =
        kRecMovieCodeOffset + U32At(good, audioEntry + 8) + 8 + U32At(good, audioEntry + 12);
    // Makes sure the computed position really is the trailer before the length behind its code is
    // overwritten.
    ASSERT_EQ(U32At(good, trailer), kIdUserData);
    // The nearest values outside the accepted range on either side.
    for (uint16_t length : {uint16_t{0}, uint16_t{499}}) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + trailer + 4, &length, sizeof(length));
        MemoryFileIO file(std::move(bytes));
        AVIDec reader(&file);
        ASSERT_EQ(reader.Open("synth", true), 0);
        AudioFrame* audio = nullptr;
        ASSERT_NE(reader.ReadAudioFrame(&audio), nullptr);
        // The sound chunk is still delivered; just its user data is dropped.
        EXPECT_EQ(audio->userData, nullptr) << length;
        EXPECT_EQ(audio->userDataLength, 0u);
        FreeAudioFrame(audio);
        reader.Close();
    }
}
