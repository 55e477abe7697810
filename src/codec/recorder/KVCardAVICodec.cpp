/*
 * Ties the AVI reader and writer to two windows on the same card clip and fetches the recorder's
 * data from that clip. The three record getters share one path: ReadCardDataBlock looks from the
 * read window's offset, TakeDataBlock settles who owns the result, and the header readers then
 * fill the optional header. SetDataOffset moves both windows, so block lookups made after it use
 * the new place.
 */
#include "recorder/KVCardAVICodec.h"

#include "recorder/CardClipData.h"
#include "recorder/UserDataBlocks.h"

#include <cstring>

// The bases keep only the addresses of the window members, which they use after
// construction.
KVCardAVICodec::KVCardAVICodec(QDiskSystem* reader)
    : AVIDec(&m_readFile), AVIEnc(&m_writeFile), m_readFile(reader), m_writeFile(reader) {}

// Members are destroyed before base classes, so both Close calls have to run here, while the
// windows the bases point to still exist.
KVCardAVICodec::~KVCardAVICodec() {
    AVIDec::Close();
    AVIEnc::Close();
}

uint32_t KVCardAVICodec::ReadCardDataBlock(uint8_t** buffer, uint32_t appendOffset, char kind,
                                           int16_t stampShift) {
    return ::ReadCardDataBlock(m_readFile, m_readFile.GetOffset(), buffer, appendOffset, kind, stampShift);
}

uint8_t* KVCardAVICodec::TakeDataBlock(char kind, uint32_t* size) {
    uint8_t* data = nullptr;
    const uint32_t found = ReadCardDataBlock(&data, 0, kind, 0);
    // The block has been read by now, so a null size must free it here or it would leak.
    if (data == nullptr || size == nullptr) {
        delete[] data;
        return nullptr;
    }
    *size = found;
    return data;
}

uint8_t* KVCardAVICodec::GetGpsData(uint32_t* size) {
    return TakeDataBlock(kCardGps, size);
}

uint8_t* KVCardAVICodec::ReadGSensorData(uint32_t* size, uint8_t* header) {
    uint8_t* data = TakeDataBlock(kCardGSensor, size);
    if (data != nullptr && header != nullptr) {
        ReadGSensorHeader(header); // a failed read leaves the G-sensor bytes zero
        // The size goes in last because the header read uses the same buffer: it takes the first
        // four bytes, whatever that read put there.
        std::memcpy(header, size, sizeof *size);
    }
    return data;
}

uint8_t* KVCardAVICodec::ReadIQData(uint32_t* size, uint8_t* header) {
    uint8_t* data = TakeDataBlock(kCardIq, size);
    if (data != nullptr && header != nullptr) {
        ReadIQHeader(header);
    }
    return data;
}

int KVCardAVICodec::ReadGSensorHeader(uint8_t* header) {
    return header != nullptr ? ReadCardGSensorHeader(m_readFile, header) : -1;
}

int KVCardAVICodec::ReadIQHeader(uint8_t* header) {
    return header != nullptr ? ReadCardIqHeader(m_readFile, m_readFile.GetOffset(), header) : -1;
}

int KVCardAVICodec::ReadInfoBlock(uint8_t* block) {
    return ReadCardClipInfoBlock(m_readFile, block);
}

uint8_t* KVCardAVICodec::GetInfoHeader(uint32_t* size) {
    ClipInfoHeader header{};
    if (size == nullptr || !BuildCardClipInfoHeader(m_readFile, header)) {
        return nullptr;
    }
    auto* data = new uint8_t[sizeof header];
    std::memcpy(data, &header, sizeof header);
    *size = sizeof header;
    return data;
}

void KVCardAVICodec::FreeData(uint8_t* data) {
    delete[] data;
}

bool KVCardAVICodec::SetDataOffset(int32_t offset) {
    // The write window moves only after the read window has accepted the offset.
    return m_readFile.SetOffset(offset) && m_writeFile.SetOffset(offset);
}

int KVCardAVICodec::LoadUserDataBlocks(uint32_t** index, uint32_t* indexBytes, uint8_t** data,
                                       uint32_t* dataBytes) {
    const AviContext* context = GetAviContext();
    if (context == nullptr) {
        return -1;
    }
    return ::LoadUserDataBlocks(m_readFile, *context, index, indexBytes, data, dataBytes);
}
