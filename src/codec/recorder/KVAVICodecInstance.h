#pragma once

#include <cstdint>

// The recorder's data of one recording, as raw records (layouts in
// RecorderRecords.h). Every buffer returned is the caller's and goes back
// through FreeData; null means not found, with nothing allocated.
class KVAVICodecInstance {
public:
    virtual ~KVAVICodecInstance() = default;

    // GpsRecord records.
    virtual uint8_t* GetGpsData(uint32_t* size) = 0;
    // GSensorRecord records; fills the 7-byte GSensorHeader when header is given.
    virtual uint8_t* GetGSensorData(uint32_t* size, uint8_t* header) = 0;
    // IqRecord records; fills the 12-byte IqHeader when header is given.
    virtual uint8_t* GetIqData(uint32_t* size, uint8_t* header) = 0;
    // The 177-byte ClipInfoHeader.
    virtual uint8_t* GetInfoHeader(uint32_t* size) = 0;
    // Frees a buffer of the operations above; null is allowed.
    virtual void FreeData(uint8_t* data) = 0;
};
