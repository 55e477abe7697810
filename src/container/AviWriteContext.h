#pragma once

// The header pieces the container writer keeps and rewrites, and its per-file state.

#include "AviFormat.h"
#include "MediaFormats.h"

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)

// "RIFF"/"KVFF", size, "AVI ", "LIST", size, "hdrl", "avih", 56, the main header.
struct AviMainHeaderPiece {
    RiffListHeader riff;
    RiffListHeader headerList;
    RiffChunkHeader avihChunk;
    AviMainHeader avih;
};
static_assert(sizeof(AviMainHeaderPiece) == kMainHeaderPieceBytes);

struct AviVideoStreamList {
    RiffListHeader strl;
    RiffChunkHeader strhChunk;
    AviStreamHeader strh;
    RiffChunkHeader strfChunk;
    BitmapInfoHeader strf;
};
static_assert(sizeof(AviVideoStreamList) == kVideoStreamListBytes);

struct AviAudioStreamList {
    RiffListHeader strl;
    RiffChunkHeader strhChunk;
    AviStreamHeader strh;
    RiffChunkHeader strfChunk;
    WaveFormat strf;
};
static_assert(sizeof(AviAudioStreamList) == kAudioStreamListBytes);

// "LIST", 16, "odml", "dmlh", 4, total frames of all segments.
struct AviOdmlList {
    RiffListHeader list;
    RiffChunkHeader dmlhChunk;
    uint32_t totalFrames;
};
static_assert(sizeof(AviOdmlList) == kOdmlListBytes);

#pragma pack(pop)

// State of one file being written. Counts and positions are 64-bit here; the values
// that go into 32-bit header fields are checked before they are stored there.
struct AviWriteContext {
    std::string fileName;
    VideoFormat video{};
    AudioFormat audio{};
    AviMainHeaderPiece mainHeader{};
    AviSegmentHeader segmentHeader{};
    AviOdmlList extendedHeader{};
    AviAudioStreamList audioList{};
    AviVideoStreamList videoList{};
    RiffListHeader movieListHeader{};

    uint32_t framesInFirstChunk = 0; // video chunks of the first RIFF chunk
    uint32_t headerBytes = 0;        // bytes before the movie list
    uint64_t audioBytes = 0;         // audio data in the first RIFF chunk
    uint64_t movieListSize = 4;      // "movi" code, chunks and trailers of the first RIFF chunk
    uint32_t segmentCount = 0;       // continuation segments begun
    uint32_t segmentFrames = 0;      // video chunks of the current segment
    int64_t segmentHeaderPosition = 0;
    uint64_t segmentBytes = 0; // chunks and trailers of the current segment
    uint32_t totalFrames = 0;  // video chunks of all segments, repeated ones included
    std::vector<AviIndexEntry> index;
    uint64_t dataPosition = 0; // position of the next chunk inside the first RIFF chunk
    uint32_t indexChunkBytes = 0;
    bool finished = false; // the movie data has been ended
};
