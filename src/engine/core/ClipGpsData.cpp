/*
 * Decodes GPS records into samples of position, speed and heading. DecodeGpsRecords starts from
 * raw bytes, LoadGpsTrack from one clip's metadata and CollectGpsSamples from a run of clips. They
 * share AppendSamples, which passes each decoded sample into the decoding of the next record.
 */
#include "core/ClipGpsData.h"

#include "DebugLog.h"
#include "RecorderRecords.h"
#include "recorder/KVAVICodecInstance.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr double kKmhPerKnot = 1.852;

// 10^digits. Exact in a double for every count the recorder writes, and finite for
// every count a damaged record can hold.
double PowerOfTen(uint8_t digits) {
    double power = 1.0;
    for (uint8_t i = 0; i < digits; ++i) {
        power *= 10.0;
    }
    return power;
}

double WithFraction(uint16_t whole, uint16_t fraction, uint8_t digits) {
    // The digit count keeps the leading zeros that the integer fraction loses: 12 with fraction 5
    // is 12.5 at one digit and 12.05 at two.
    return whole + fraction / PowerOfTen(digits);
}

_GpsValEntry DecodeRecord(const GpsRecord& record, const _GpsValEntry& previous) {
    // Starting from the previous sample means that a record without a fix repeats the last
    // position, speed and heading, under its own stamp and with valid 0.
    _GpsValEntry sample = previous;
    sample.frameIndex = record.stamp;
    sample.valid = 0;
    switch (record.status) {
    case kGpsValidKnots:
    case kGpsValidNmeaKmh:
        sample.valid = 1;
        sample.latitude =
            NmeaToDegrees(record.latWhole, record.latFraction, record.latDigits, record.latHemisphere);
        sample.longitude =
            NmeaToDegrees(record.lonWhole, record.lonFraction, record.lonDigits, record.lonHemisphere);
        sample.speed = record.status == kGpsValidKnots
                           ? KnotsToKmh(record.speedWhole, record.speedFraction, record.speedDigits)
                           : WithFraction(record.speedWhole, record.speedFraction, record.speedDigits);
        sample.heading = record.heading;
        break;
    case kGpsValidDecimal:
        sample.valid = 1;
        // This status holds degrees as plain decimals, so the minutes conversion must not be
        // applied.
        sample.latitude = WithFraction(record.latWhole, record.latFraction, record.latDigits);
        sample.longitude = WithFraction(record.lonWhole, record.lonFraction, record.lonDigits);
        sample.speed = WithFraction(record.speedWhole, record.speedFraction, record.speedDigits);
        sample.heading = record.heading;
        break;
    default: // 'V' and unknown statuses: no fix
        break;
    }
    return sample;
}

void AppendSamples(const uint8_t* data, size_t size, std::vector<_GpsValEntry>& samples) {
    if (data == nullptr) {
        return;
    }
    const size_t count = size / sizeof(GpsRecord);
    samples.reserve(samples.size() + count);
    // Begins afresh on each call, so a clip that opens without a fix does not inherit the position
    // of the clip before it.
    _GpsValEntry previous;
    for (size_t i = 0; i < count; ++i) {
        GpsRecord record;
        // Copied out because the raw bytes need not be aligned for a GpsRecord. A partial record
        // at the end is left out by the division above.
        std::memcpy(&record, data + i * sizeof(GpsRecord), sizeof record);
        previous = DecodeRecord(record, previous);
        samples.push_back(previous);
    }
}

} // namespace

double NmeaToDegrees(uint16_t whole, uint16_t fraction, uint8_t digits, uint8_t hemisphere) {
    // The whole part is degrees times 100 plus minutes: 5130 with fraction 5 and one digit is 51
    // degrees and 30.5 minutes, so 30.5 / 60 + 51 = 51.5083. The integer division by 100 is needed
    // to cut the minutes off.
    const double value = ((whole % 100) + fraction / PowerOfTen(digits)) / 60.0 + (whole / 100);
    return hemisphere == 'N' || hemisphere == 'E' ? value : -value;
}

double KnotsToKmh(uint16_t whole, uint16_t fraction, uint8_t digits) {
    return WithFraction(whole, fraction, digits) * kKmhPerKnot;
}

std::vector<_GpsValEntry> DecodeGpsRecords(const uint8_t* data, size_t size) {
    std::vector<_GpsValEntry> samples;
    AppendSamples(data, size, samples);
    return samples;
}

int32_t LoadGpsTrack(KVAVICodecInstance* metadata, std::vector<_GpsValEntry>& track) {
    if (metadata == nullptr) {
        return -1;
    }
    uint32_t size = 0;
    uint8_t* data = metadata->GetGpsData(&size);
    // Cleared even when no data came back, so 0 with an empty track means a clip without GPS
    // records.
    track.clear();
    AppendSamples(data, data != nullptr ? size : 0, track);
    metadata->FreeData(data);
    return 0;
}

std::vector<_GpsValEntry> CollectGpsSamples(int32_t first, int32_t count, const InfoCodecOpen& open,
                                            const InfoCodecClose& close) {
    std::vector<_GpsValEntry> samples;
    if (count <= 0 || !open) {
        return samples;
    }
    KVAVICodecInstance* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // Added in 64 bits, so a start near INT32_MAX ends the loop instead of overflowing.
        const int64_t index = static_cast<int64_t>(first) + i;
        if (index > INT32_MAX) {
            break;
        }
        last = open(static_cast<int32_t>(index));
        if (last == nullptr) {
            DebugPrint("MediaPlayCtrl::GetGPSData - codec==NULL , index = %d \n", i);
            continue;
        }
        uint32_t size = 0;
        uint8_t* data = last->GetGpsData(&size);
        AppendSamples(data, data != nullptr ? size : 0, samples);
        last->FreeData(data);
    }
    if (last != nullptr && close) {
        close(last);
    }
    return samples;
}
