#pragma once

#include "AviFormat.h"
#include "MediaFormats.h"
#include "RecorderRecords.h"

#include <cstdint>
#include <vector>

// One movie list: its data runs from just after the "movi" code for size bytes
// (the list's size less the code, cut to what the file holds).
struct AviMovieList {
    uint64_t start;
    uint64_t size;
};

// Per-file state of the container reader. Players and card jobs read the index and
// the first movie list's start from it.
struct AviContext {
    uint32_t formType = 0;   // "AVI " or "AVIX"
    uint32_t streamType = 0; // type of the last "strh" seen while parsing
    AviMainHeader mainHeader{};
    AviStreamHeader videoStreamHeader{};
    AviStreamHeader audioStreamHeader{};
    BitmapInfoHeader videoStreamFormat{};
    WaveFormat audioStreamFormat{};
    uint32_t extendedTotalFrames = 0; // "dmlh"
    std::vector<AviMovieList> movieLists;
    VideoFormat videoFormat{};
    AudioFormat audioFormat{};
    uint64_t fileSize = 0;

    uint64_t audioPosition = 0; // next audio search without an index
    uint64_t videoPosition = 0; // next video search without an index
    int32_t videoFramesRead = 0;
    int32_t dummyFrames = 0;
    int32_t audioChunksRead = 0;
    uint32_t audioBytesRead = 0;
    uint64_t chunkPosition = 0; // next ReadNextChunk without an index

    std::vector<AviIndexEntry> index; // "idx1" entries whose whole 16 bytes the file holds
    uint64_t indexPosition = 0;
    uint32_t indexSize = 0;
    uint32_t audioCursor = 0;
    uint32_t videoCursor = 0;
    uint32_t chunkCursor = 0;

    ClipInfoBlock clipInfo{}; // the "strd" data, zero when the file has none

    uint32_t IndexCount() const { return static_cast<uint32_t>(index.size()); }
    uint64_t FirstMovieStart() const { return movieLists.empty() ? 0 : movieLists.front().start; }
    uint64_t FirstMovieSize() const { return movieLists.empty() ? 0 : movieLists.front().size; }
};
