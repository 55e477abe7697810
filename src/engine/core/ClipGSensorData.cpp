/*
 * Turns a clip's stored acceleration records into a scaled block. LoadGSensorData fetches the
 * records and their header from the metadata interface, takes the three scale bytes from that
 * header and has ScaleGSensorRecords apply them axis by axis, leaving the frame stamp alone.
 */
#include "core/ClipGSensorData.h"

#include "RecorderRecords.h"
#include "recorder/KVAVICodecInstance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

int16_t ScaleGSensorValue(int16_t value, uint8_t scale) {
    // Scale 10 gives a factor of 1.5: -333 becomes -499.5 and is cut to -499, while 900 becomes
    // 1350 and is limited to 1024. Limiting the double first keeps the cast within int16_t.
    const double scaled = std::trunc((1.0 + 0.05 * scale) * value);
    return static_cast<int16_t>(std::clamp(scaled, static_cast<double>(-ClipGSensorData::kLimit),
                                           static_cast<double>(ClipGSensorData::kLimit)));
}

std::vector<uint8_t> ScaleGSensorRecords(const uint8_t* records, size_t size, const uint8_t scale[3]) {
    std::vector<uint8_t> block(records != nullptr ? size : 0, 0);
    const size_t count = block.size() / sizeof(GSensorRecord);
    for (size_t i = 0; i < count; ++i) {
        GSensorRecord record;
        std::memcpy(&record, records + i * sizeof record, sizeof record);
        record.x = ScaleGSensorValue(record.x, scale[0]);
        record.y = ScaleGSensorValue(record.y, scale[1]);
        record.z = ScaleGSensorValue(record.z, scale[2]);
        std::memcpy(block.data() + i * sizeof record, &record, sizeof record);
    }
    return block;
}

int32_t LoadGSensorData(KVAVICodecInstance* metadata, ClipGSensorData& out) {
    if (metadata == nullptr) {
        return -1;
    }
    out.Clear();
    uint32_t size = 0;
    uint8_t codecHeader[sizeof(GSensorHeader)] = {};
    uint8_t* records = metadata->GetGSensorData(&size, codecHeader);
    if (records != nullptr && size > 0) {
        out.dataSize = size;
        std::memcpy(out.scale, codecHeader + offsetof(GSensorHeader, gsensorXyz), sizeof out.scale);
        out.data = ScaleGSensorRecords(records, size, out.scale);
    }
    // The scaled block is a copy, so the interface's buffer can go back here, on the empty path
    // too.
    metadata->FreeData(records);
    return 0;
}

std::any GSensorHeaderPayload(const ClipGSensorData& gsensor) {
    GSensorHeader header{};
    header.dataSize = gsensor.dataSize;
    std::memcpy(header.gsensorXyz, gsensor.scale, sizeof header.gsensorXyz);
    return header;
}
