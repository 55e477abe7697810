#pragma once

#include "recorder/KVAVICodecInstance.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// Recorder data of one clip handed out as a codec would: fresh buffers the caller
// gives back through FreeData; nothing set means not found.
class FakeMetadata : public KVAVICodecInstance {
public:
    std::optional<std::vector<uint8_t>> gps;
    std::optional<std::vector<uint8_t>> gsensor;
    uint8_t gsensorHeader[7] = {};
    int outstanding = 0; // buffers handed out and not freed yet

    uint8_t* GetGpsData(uint32_t* size) override { return HandOut(gps, size); }
    uint8_t* GetGSensorData(uint32_t* size, uint8_t* header) override {
        if (header != nullptr) {
            std::memcpy(header, gsensorHeader, sizeof gsensorHeader);
        }
        return HandOut(gsensor, size);
    }
    uint8_t* GetIqData(uint32_t*, uint8_t*) override { return nullptr; }
    uint8_t* GetInfoHeader(uint32_t*) override { return nullptr; }
    void FreeData(uint8_t* data) override {
        if (data != nullptr) {
            --outstanding;
        }
        delete[] data;
    }

private:
    uint8_t* HandOut(const std::optional<std::vector<uint8_t>>& bytes, uint32_t* size) {
        if (!bytes) {
            return nullptr;
        }
        auto* copy = new uint8_t[bytes->size() + 1];
        std::memcpy(copy, bytes->data(), bytes->size());
        *size = static_cast<uint32_t>(bytes->size());
        ++outstanding;
        return copy;
    }
};
