#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <vector>

class KVAVICodecInstance;
class KVCtrl;

// The acceleration data of the clip being played, as the main window's graph takes
// it: the GSensorHeader values (data size, X/Y/Z scale bytes) and a block of the data size holding
// one 8-byte record per sample: the frame stamp, then X, Y and Z scaled by their
// axis's scale byte s as (1 + 0.05 s) v, cut toward zero and limited to +-1024.
// Bytes behind the last whole record stay zero.
struct ClipGSensorData {
    static constexpr int32_t kLimit = 1024;

    uint32_t dataSize = 0;        // bytes of records; 0: the clip has no acceleration data
    uint8_t scale[3] = {0, 0, 0}; // X, Y, Z scale bytes
    std::vector<uint8_t> data;    // dataSize bytes

    void Clear() { *this = ClipGSensorData{}; }
};

// One scaled axis value.
int16_t ScaleGSensorValue(int16_t value, uint8_t scale);
// The scaled block of `size` bytes of GSensorRecord data.
std::vector<uint8_t> ScaleGSensorRecords(const uint8_t* records, size_t size, const uint8_t scale[3]);

// Replaces `out` with the clip's acceleration data read through its metadata
// interface (emptied when the clip has none). 0, or -1 without an interface.
int32_t LoadGSensorData(KVAVICodecInstance* metadata, ClipGSensorData& out);

// A copy of the GSensorHeader (data size, scale bytes), as the header message carries it.
std::any GSensorHeaderPayload(const ClipGSensorData& gsensor);

// Reports the data to the main window: the header (WM_PLAYER_GSENSOR_HEADER), then,
// when there are data, the block (WM_PLAYER_GSENSOR_DATA), each as a copy in the
// message. Nothing without an engine object.
void PostGSensorData(KVCtrl* engine, const ClipGSensorData& gsensor);
// The header with size 0, sent when the clip closes so the window stops using the block.
void PostGSensorCleared(KVCtrl* engine);
