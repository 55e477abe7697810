#pragma once

// Helpers the fuzz targets share: a scratch file per process for the readers that
// open files by name, and a file object over a few pieces of a large file.

#include "FileIOInstance.h"
#include "recorder/KVAVICodecInstance.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A file of this process in memory-backed temporary storage, named with `suffix`.
std::filesystem::path FuzzScratchPath(const std::string& suffix);
// Writes the bytes to the path; false when that failed.
bool WriteFuzzFile(const std::filesystem::path& path, const uint8_t* data, size_t size);

// A read-only file of `size` bytes that are zero except for the pieces.
class PieceFileIO : public FileIOInstance {
public:
    struct Piece {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    PieceFileIO(uint64_t size, std::vector<Piece> pieces) : m_size(size), m_pieces(std::move(pieces)) {}

    bool Open(const std::string&, const std::string& mode) override;
    int64_t Read(void* buffer, size_t n) override;
    int64_t Write(const void*, size_t) override { return -1; }
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Tell(SeekOrigin selector = SeekOrigin::Current) override;
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }

private:
    uint64_t m_size;
    std::vector<Piece> m_pieces;
    uint64_t m_position = 0;
    bool m_open = true;
};

// Takes the input apart: each call gives the next piece, a u16 length followed by
// that many bytes (fewer at the end of the input).
class FuzzPieces {
public:
    FuzzPieces(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    std::vector<uint8_t> Next();
    std::vector<uint8_t> Rest();

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Pulls every recorder data block (position, motion, picture data, clip data) out of the open recording.
void ReadRecorderData(KVAVICodecInstance& codec);
