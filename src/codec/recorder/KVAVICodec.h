#pragma once

#include "AVIDec.h"
#include "AVIEnc.h"
#include "DiskFileIO.h"
#include "RecorderRecords.h"
#include "recorder/KVAVICodecInstance.h"

#include <cstdint>

// One recording file on the PC (an export or a copy): read it (AVIDec), write an
// export (AVIEnc), and hand out the recorder's data, which such files carry as
// top-level chunks behind the RIFF chunk ("gps1", "gsrh"/"gsr1", "iqdh"/"iqd1",
// "kvh1"). The reader works on its own read file, the writer on its own write
// file. Open selects by its arguments; Close and IsOpen must be qualified
// (AVIDec::Close, AVIEnc::Close). One thread at a time.
class KVAVICodec : public AVIDec, public AVIEnc, public KVAVICodecInstance {
public:
    KVAVICodec();
    // Writes through `writeFile` (not owned, must outlive the codec) in place of
    // its own disk file; null keeps the disk file.
    explicit KVAVICodec(FileIOInstance* writeFile);
    // Closes the reader, then the writer (which rewrites its header), then the files.
    ~KVAVICodec() override;
    KVAVICodec(const KVAVICodec&) = delete;
    KVAVICodec& operator=(const KVAVICodec&) = delete;

    using AVIDec::Open;
    using AVIEnc::Open;

    uint8_t* GetGpsData(uint32_t* size) override;
    uint8_t* GetGSensorData(uint32_t* size, uint8_t* header) override;
    uint8_t* GetIqData(uint32_t* size, uint8_t* header) override;
    // The "kvh1" chunk. The reported size is the chunk's own; the buffer always
    // holds at least the 177 bytes of a ClipInfoHeader (zero beyond a short chunk).
    uint8_t* GetInfoHeader(uint32_t* size) override;
    void FreeData(uint8_t* data) override;

    // The data of the first top-level chunk behind the RIFF chunk with this id
    // (e.g. kIdGps1), read through the read file; null when there is none, when a
    // chunk of size 0 ends the walk first, or when the chunk runs past the file.
    uint8_t* FindRiffChunk(uint32_t chunkId, uint32_t* size);

    // Recorder chunks, appended through the write file at its position: call them
    // after AVIEnc::FinishSegment and before AVIEnc::Close, in this order. Each
    // gives 0, or -1 when a write failed. Empty data writes no chunk (a chunk of
    // size 0 would end every reader's walk before the chunks after it).
    int WriteGpsChunk(const uint8_t* data, uint32_t size);
    int WriteGSensorChunks(const uint8_t* data, uint32_t size, const uint8_t* header);
    int WriteIqChunks(const uint8_t* data, uint32_t size, const uint8_t* header);
    int WriteInfoChunk(ClipInfoHeader header);
    // A chunk with this id and size header and count bytes of data.
    int WriteChunk(uint32_t chunkId, uint32_t size, const void* data, uint32_t count);

    // Collects the open recording's user-data trailers (see UserDataBlocks.h); also
    // -1 with no recording open.
    int LoadUserDataBlocks(uint32_t** index, uint32_t* indexBytes, uint8_t** data, uint32_t* dataBytes);

private:
    uint8_t* WithHeader(uint32_t headerId, uint8_t* header, uint32_t headerSize, uint32_t dataId,
                        uint32_t* size);

    DiskFileIO m_readFile;
    DiskFileIO m_writeFile;
    FileIOInstance* m_writer; // m_writeFile or the caller's
};
