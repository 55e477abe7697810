/*
 * Gathers the user data behind the audio chunks in two passes over the file. The first walks the
 * index and notes where each valid trailer lies; the second, run once the total size is known,
 * copies the bytes into one array and writes the triples that point into it. The outputs are set
 * only on success, so a -1 leaves them as they were.
 */
#include "recorder/UserDataBlocks.h"

#include "AviFormat.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxTrailers = 65535;

#pragma pack(push, 1)
struct TrailerHead {
    uint32_t magic;
    uint16_t length;
};
#pragma pack(pop)
static_assert(sizeof(TrailerHead) == 6);

struct Trailer {
    uint32_t chunkNumber;
    uint64_t position;
    uint32_t length;
};

bool ReadAt(FileIOInstance& file, uint64_t position, void* buffer, size_t size) {
    const auto at = static_cast<int64_t>(position);
    return at >= 0 && file.Seek(at, SeekOrigin::Begin) == at &&
           file.Read(buffer, size) == static_cast<int64_t>(size);
}

} // namespace

int LoadUserDataBlocks(FileIOInstance& file, const AviContext& context, uint32_t** index,
                       uint32_t* indexBytes, uint8_t** data, uint32_t* dataBytes) {
    if (index == nullptr || indexBytes == nullptr || data == nullptr || dataBytes == nullptr) {
        return -1;
    }
    std::vector<Trailer> trailers;
    uint32_t chunkNumber = 0;
    for (const AviIndexEntry& entry : context.index) {
        if (entry.id != kIdAudioWb) {
            continue;
        }
        // Index offsets count from the list's type code, 4 bytes before FirstMovieStart. With
        // offset 4 and size 100 the header lies at the start, the data at +8 and the trailer at
        // +108.
        const uint64_t behind = context.FirstMovieStart() + entry.offset + 4 + entry.size;
        TrailerHead head{};
        if (!ReadAt(file, behind, &head, sizeof head)) {
            return -1;
        }
        if (head.magic == kIdUserData && head.length >= 1 && head.length <= kMaxUserDataLength &&
            trailers.size() < kMaxTrailers) {
            trailers.push_back({chunkNumber, behind + sizeof head, head.length});
        }
        // Audio chunks without a trailer count too, so the number stays the chunk's place in the
        // recording.
        ++chunkNumber;
    }
    if (trailers.empty()) {
        *index = nullptr;
        *data = nullptr;
        *indexBytes = 0;
        *dataBytes = 0;
        return 0;
    }

    uint32_t total = 0;
    for (const Trailer& t : trailers) {
        total += t.length; // at most 65,535 x 498 bytes
    }
    auto* triples = new uint32_t[trailers.size() * 3];
    auto* bytes = new uint8_t[total];
    uint32_t offset = 0;
    for (size_t i = 0; i < trailers.size(); ++i) {
        uint32_t length = trailers[i].length;
        if (!ReadAt(file, trailers[i].position, bytes + offset, length)) {
            // An unreadable trailer keeps its triple with length 0; offset still moves on by the
            // planned length, so the later triples stay right.
            length = 0;
        }
        triples[3 * i] = trailers[i].chunkNumber;
        triples[3 * i + 1] = offset;
        triples[3 * i + 2] = length;
        offset += trailers[i].length;
    }
    *index = triples;
    *indexBytes = static_cast<uint32_t>(trailers.size() * 3 * sizeof(uint32_t));
    *data = bytes;
    *dataBytes = total;
    return 0;
}
