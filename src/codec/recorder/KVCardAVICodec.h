#pragma once

#include "AVIDec.h"
#include "AVIEnc.h"
#include "QDiskFileIO.h"
#include "recorder/KVAVICodecInstance.h"

#include <cstdint>

class QDiskSystem;

// One 128 MiB recording file of the memory card, read through card file windows:
// read it (AVIDec), write through a second window (AVIEnc), and hand out the
// recorder's data, which card clips keep in three fixed-offset blocks near their
// end and at fixed header offsets (CardClipData.h). Open takes the clip's table
// name; Close and IsOpen must be qualified (AVIDec::Close, AVIEnc::Close). One
// thread at a time.
class KVCardAVICodec : public AVIDec, public AVIEnc, public KVAVICodecInstance {
public:
    // Windows of `reader`; null means the process's card reader.
    explicit KVCardAVICodec(QDiskSystem* reader = nullptr);
    // Closes the reader, then the writer (which rewrites its header), then the windows.
    ~KVCardAVICodec() override;
    KVCardAVICodec(const KVCardAVICodec&) = delete;
    KVCardAVICodec& operator=(const KVCardAVICodec&) = delete;

    using AVIDec::Open;
    using AVIEnc::Open;

    // The GPS block's records, unshifted.
    uint8_t* GetGpsData(uint32_t* size) override;
    uint8_t* GetGSensorData(uint32_t* size, uint8_t* header) override {
        return ReadGSensorData(size, header);
    }
    uint8_t* GetIqData(uint32_t* size, uint8_t* header) override { return ReadIQData(size, header); }
    // A 177-byte ClipInfoHeader built from the recording's fixed offsets; null when a read fails.
    uint8_t* GetInfoHeader(uint32_t* size) override;
    void FreeData(uint8_t* data) override;

    // The acceleration block's records; with a header buffer and data found, the
    // GSensorHeader: the data size and the recording's G-sensor bytes (left zero,
    // with the data still returned, when they cannot be read).
    uint8_t* ReadGSensorData(uint32_t* size, uint8_t* header);
    // The image-data block's records; with a header buffer and data found, the IqHeader.
    uint8_t* ReadIQData(uint32_t* size, uint8_t* header);
    // See ::ReadCardDataBlock: the block of the clip this window's recording lies in.
    uint32_t ReadCardDataBlock(uint8_t** buffer, uint32_t appendOffset, char kind, int16_t stampShift);
    int ReadGSensorHeader(uint8_t* header);
    int ReadIQHeader(uint8_t* header);
    // The recording's 136-byte ClipInfoBlock: 0, or -1.
    int ReadInfoBlock(uint8_t* block);
    // Where both windows begin inside their clip; false when outside the clip.
    bool SetDataOffset(int32_t offset);

    // Collects the open recording's user-data trailers (see UserDataBlocks.h); -1 as
    // well when no recording is open.
    int LoadUserDataBlocks(uint32_t** index, uint32_t* indexBytes, uint8_t** data, uint32_t* dataBytes);

private:
    // The whole block of `kind` with its length in *size; null (nothing kept) without a
    // block or without a size to fill.
    uint8_t* TakeDataBlock(char kind, uint32_t* size);
    QDiskFileIO m_readFile;
    QDiskFileIO m_writeFile;
};
