// The two JPEG file writers of the video output, which snapshots use.
#include "jpeg/JpegExifWriter.h"
#include "jpeg/StandardHuffmanTables.h"
#include "video/CVideoCtx.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

// Start of image and a JFIF 1.01 segment (no density units, 1 x 1, no thumbnail).
constexpr uint8_t kJfifHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

// Writes the parts in order; on a failed write or close the file's message goes
// to standard error and the result is false.
bool WriteJpegFile(const char* writer, const std::filesystem::path& path,
                   std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s - Error creating file %s\n", writer, path.c_str());
        return false;
    }
    bool written = true;
    for (const auto& [bytes, size] : parts) {
        if (std::fwrite(bytes, 1, size, file) != size) {
            written = false;
            break;
        }
    }
    if (std::fclose(file) != 0) {
        written = false;
    }
    if (!written) {
        std::fprintf(stderr, "%s - Error writing to file %s\n", writer, path.c_str());
    }
    return written;
}

} // namespace

bool CVideoCtx::SaveJPEG(const uint8_t* frame, size_t size, const std::filesystem::path& path) {
    // Drop the frame's own head (start of image, JFIF and comment segments).
    const int64_t body = JpegBodyOffset(frame, size);
    if (body < 0 || static_cast<size_t>(body) >= size) {
        std::fprintf(stderr, "SaveJPEG - Error writing to file %s\n", path.c_str());
        return false;
    }
    const auto& tables = StandardDhtSegment();
    return WriteJpegFile("SaveJPEG", path,
                         {{kJfifHead, sizeof kJfifHead},
                          {tables.data(), tables.size()},
                          {frame + body, size - static_cast<size_t>(body)}});
}

bool CVideoCtx::SaveJPEG2(const uint8_t* jpeg, size_t size, const std::filesystem::path& path) {
    if (jpeg == nullptr || size == 0) {
        std::fprintf(stderr, "SaveJPEG2 - Error writing to file %s\n", path.c_str());
        return false;
    }
    return WriteJpegFile("SaveJPEG2", path, {{jpeg, size}});
}
