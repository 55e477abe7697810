/*
 * Gives the fuzz targets their input in three forms: a real file on disk, a large read-only file
 * that exists only as a few pieces, and a raw buffer cut into length-prefixed parts. A target
 * takes parts with Next, may build a PieceFileIO from them, and collects what is left with Rest.
 * PieceFileIO keeps one position that Read and Seek move, and bytes outside its pieces read as
 * zero.
 */
#include "FuzzInput.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unistd.h>

std::filesystem::path FuzzScratchPath(const std::string& suffix) {
    const std::filesystem::path shm("/dev/shm");
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    return folder / ("tbk-fuzz-" + std::to_string(getpid()) + suffix);
}

bool WriteFuzzFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool PieceFileIO::Open(const std::string&, const std::string& mode) {
    if (mode.empty() || mode[0] != 'r') {
        return false;
    }
    m_open = true;
    m_position = 0;
    return true;
}

int64_t PieceFileIO::Read(void* buffer, size_t n) {
    // Reads are all or nothing: one that would pass the end returns 0 and leaves the position
    // alone. Testing the position first keeps the subtraction from wrapping.
    if (!m_open || m_position > m_size || n > m_size - m_position) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, n);
    const uint64_t end = m_position + n;
    // Copies the overlap of each piece with the read. With 10 bytes at offset 100, a read of 8 at
    // 104 copies 6 and leaves the last 2 zero. Where pieces overlap, the later one wins.
    for (const Piece& piece : m_pieces) {
        const uint64_t from = std::max(piece.offset, m_position);
        const uint64_t to = std::min(piece.offset + piece.bytes.size(), end);
        if (from < to) {
            std::memcpy(out + (from - m_position), piece.bytes.data() + (from - piece.offset), to - from);
        }
    }
    m_position = end;
    return static_cast<int64_t>(n);
}

int64_t PieceFileIO::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t size = static_cast<int64_t>(m_size);
    const int64_t target = BoundedSeek(offset, origin, static_cast<int64_t>(m_position), size, size);
    if (target < 0) {
        return -1;
    }
    m_position = static_cast<uint64_t>(target);
    return target;
}

int64_t PieceFileIO::Tell(SeekOrigin selector) {
    return selector == SeekOrigin::End ? static_cast<int64_t>(m_size) : static_cast<int64_t>(m_position);
}

std::vector<uint8_t> FuzzPieces::Next() {
    if (m_at + 2 > m_size) {
        m_at = m_size;
        return {};
    }
    // The length is low byte first: 05 01 asks for 261 bytes, cut to what remains.
    const size_t length =
        std::min<size_t>(size_t{m_data[m_at]} | size_t{m_data[m_at + 1]} << 8, m_size - m_at - 2);
    std::vector<uint8_t> piece(m_data + m_at + 2, m_data + m_at + 2 + length);
    m_at += 2 + length;
    return piece;
}

std::vector<uint8_t> FuzzPieces::Rest() {
    std::vector<uint8_t> rest(m_data + m_at, m_data + m_size);
    m_at = m_size;
    return rest;
}

void ReadRecorderData(KVAVICodecInstance& codec) {
    uint32_t bytes = 0;
    uint8_t header[16] = {};
    codec.FreeData(codec.GetGpsData(&bytes));
    codec.FreeData(codec.GetGSensorData(&bytes, header));
    codec.FreeData(codec.GetIqData(&bytes, header));
    codec.FreeData(codec.GetInfoHeader(&bytes));
}
