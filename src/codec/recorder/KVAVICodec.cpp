/*
 * Reads and writes the recorder's data as chunks that lie behind the RIFF form of a recording
 * file. The getters go through FindRiffChunk, which walks the chunks from the end of the form and
 * returns a new[] copy for the caller to hand back to FreeData. The write methods go through
 * WriteChunk, which appends at the writer's current position. A lookup moves the position of the
 * read file, which the AVIDec base uses too.
 */
#include "recorder/KVAVICodec.h"

#include "recorder/UserDataBlocks.h"

#include <algorithm>
#include <cstring>

// The bases keep only the addresses of the file members, which they use after
// construction.
KVAVICodec::KVAVICodec() : KVAVICodec(nullptr) {}

// m_writer repeats the choice made for AVIEnc, so that chunks and movie data end up in the same
// file.
KVAVICodec::KVAVICodec(FileIOInstance* writeFile)
    : AVIDec(&m_readFile), AVIEnc(writeFile != nullptr ? writeFile : &m_writeFile),
      m_writer(writeFile != nullptr ? writeFile : &m_writeFile) {}

KVAVICodec::~KVAVICodec() {
    // Both must close here: members are destroyed before the bases, so the file objects would be
    // gone by the time the base destructors run.
    AVIDec::Close();
    AVIEnc::Close();
}

uint8_t* KVAVICodec::FindRiffChunk(uint32_t chunkId, uint32_t* size) {
    if (size == nullptr || !m_readFile.IsOpen()) {
        return nullptr;
    }
    const int64_t fileSize = m_readFile.Tell(SeekOrigin::End);
    RiffChunkHeader form{};
    if (fileSize < 0 || m_readFile.Seek(0, SeekOrigin::Begin) != 0 ||
        m_readFile.Read(&form, sizeof form) != static_cast<int64_t>(sizeof form) ||
        (form.id != kIdRiff && form.id != kIdKvff)) {
        return nullptr;
    }
    // With a form size of 1000 the first chunk is at 1008; if that holds 200 bytes, the next is at
    // 1216. No padding is added after odd sizes, and 64-bit positions keep large sizes from
    // wrapping.
    int64_t position = 8 + int64_t{form.size};
    RiffChunkHeader chunk{};
    while (position + static_cast<int64_t>(sizeof chunk) <= fileSize) {
        if (m_readFile.Seek(position, SeekOrigin::Begin) != position ||
            m_readFile.Read(&chunk, sizeof chunk) != static_cast<int64_t>(sizeof chunk) || chunk.size == 0) {
            return nullptr;
        }
        const int64_t dataPosition = position + static_cast<int64_t>(sizeof chunk);
        if (chunk.id == chunkId) {
            // Tested before the allocation, so a damaged size cannot ask for more memory than the
            // file has bytes left.
            if (chunk.size > fileSize - dataPosition) {
                return nullptr;
            }
            auto* data = new uint8_t[chunk.size];
            if (m_readFile.Read(data, chunk.size) != static_cast<int64_t>(chunk.size)) {
                delete[] data;
                return nullptr;
            }
            *size = chunk.size;
            return data;
        }
        position = dataPosition + chunk.size;
    }
    // *size is not set on a null return, so callers must test the pointer first.
    return nullptr;
}

uint8_t* KVAVICodec::GetGpsData(uint32_t* size) {
    return FindRiffChunk(kIdGps1, size);
}

// A missing header chunk is no error: the header just stays zero. A longer chunk is cut to
// headerSize and a shorter one leaves zeros behind it. The result depends on the data chunk alone.
uint8_t* KVAVICodec::WithHeader(uint32_t headerId, uint8_t* header, uint32_t headerSize, uint32_t dataId,
                                uint32_t* size) {
    if (header != nullptr) {
        std::memset(header, 0, headerSize);
        uint32_t found = 0;
        uint8_t* copy = FindRiffChunk(headerId, &found);
        if (copy != nullptr) {
            std::memcpy(header, copy, std::min(found, headerSize));
            delete[] copy;
        }
    }
    return FindRiffChunk(dataId, size);
}

uint8_t* KVAVICodec::GetGSensorData(uint32_t* size, uint8_t* header) {
    return WithHeader(kIdGsrh, header, kGsrhChunkSize, kIdGsr1, size);
}

uint8_t* KVAVICodec::GetIqData(uint32_t* size, uint8_t* header) {
    return WithHeader(kIdIqdh, header, kIqdhChunkSize, kIdIqd1, size);
}

uint8_t* KVAVICodec::GetInfoHeader(uint32_t* size) {
    uint32_t found = 0;
    uint8_t* chunk = FindRiffChunk(kIdKvh1, &found);
    if (chunk == nullptr) {
        return nullptr;
    }
    if (found < sizeof(ClipInfoHeader)) {
        // Callers take the buffer as a whole ClipInfoHeader.
        auto* padded = new uint8_t[sizeof(ClipInfoHeader)]();
        std::memcpy(padded, chunk, found);
        delete[] chunk;
        chunk = padded;
    }
    *size = found;
    return chunk;
}

void KVAVICodec::FreeData(uint8_t* data) {
    delete[] data;
}

// `size` is what the chunk header announces and `count` what is written now. When count is
// smaller, the caller must write the rest next, or FindRiffChunk will look for the following chunk
// in the wrong place.
int KVAVICodec::WriteChunk(uint32_t chunkId, uint32_t size, const void* data, uint32_t count) {
    const RiffChunkHeader header{chunkId, size};
    if (!m_writer->IsOpen() ||
        m_writer->Write(&header, sizeof header) != static_cast<int64_t>(sizeof header)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    return data != nullptr && m_writer->Write(data, count) == static_cast<int64_t>(count) ? 0 : -1;
}

int KVAVICodec::WriteGpsChunk(const uint8_t* data, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    return WriteChunk(kIdGps1, size, data, size);
}

int KVAVICodec::WriteGSensorChunks(const uint8_t* data, uint32_t size, const uint8_t* header) {
    if (size == 0) {
        return 0;
    }
    // A null header leaves this chunk out, and reading the file back then gives a zeroed header.
    // If the data chunk fails afterwards, the header chunk already written stays.
    if (header != nullptr && WriteChunk(kIdGsrh, kGsrhChunkSize, header, kGsrhChunkSize) != 0) {
        return -1;
    }
    return WriteChunk(kIdGsr1, size, data, size);
}

int KVAVICodec::WriteIqChunks(const uint8_t* data, uint32_t size, const uint8_t* header) {
    if (size == 0) {
        return 0;
    }
    if (header != nullptr && WriteChunk(kIdIqdh, kIqdhChunkSize, header, kIqdhChunkSize) != 0) {
        return -1;
    }
    return WriteChunk(kIdIqd1, size, data, size);
}

int KVAVICodec::WriteInfoChunk(ClipInfoHeader header) {
    return WriteChunk(kIdKvh1, kKvh1ChunkSize, &header, kKvh1ChunkSize);
}

int KVAVICodec::LoadUserDataBlocks(uint32_t** index, uint32_t* indexBytes, uint8_t** data,
                                   uint32_t* dataBytes) {
    const AviContext* context = GetAviContext();
    if (context == nullptr) {
        return -1;
    }
    // The leading :: is needed because the member of the same name hides the free function.
    return ::LoadUserDataBlocks(m_readFile, *context, index, indexBytes, data, dataBytes);
}
