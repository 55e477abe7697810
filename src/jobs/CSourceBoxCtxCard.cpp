// The card-job worker's own view of the card: partition checks, the clip table
// with its lock map, and the blocks at fixed offsets inside a clip.
#include "AviFormat.h"
#include "BlockDevices.h"
#include "CSourceBoxCtx.h"
#include "CardDeviceClipFile.h"
#include "CardLayout.h"
#include "CardStatus.h"
#include "DebugLog.h"
#include "core/KVCtrl.h"
#include "core/TimeValues.h"
#include "recorder/CardClipData.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

using card::GetU16;
using card::GetU32;

namespace {

// Both are byte positions from the start of the card. CheckFirstPartition reads the second only
// when the 32-bit value at byte 32 of the first sector is zero.
constexpr uint64_t kPartition1BootProbe = 2048;
constexpr uint64_t kPartition1BootFallback = 512;
constexpr uint32_t kSector = card::kSectorSize;

// A size must match exactly; anything else gives 0. The half-height sizes share the code of their
// full-height form, so 720x240 and 720x480 both give 3.
uint8_t TableResolutionCode(uint32_t width, uint32_t height) {
    if (width == 1280 && height == 720) {
        return 1;
    }
    if (width == 1280 && height == 480) {
        return 5;
    }
    if (width == 640 && height == 480) {
        return 2;
    }
    if (width == 720 && (height == 480 || height == 240)) {
        return 3;
    }
    if (width == 720 && (height == 576 || height == 288)) {
        return 4;
    }
    return 0;
}

// Replaces fields of the table entry in memory with values from the clip's own header sector. The
// cluster fields are not assigned here, because ClipAddress needs them again when SaveByTime walks
// the clip list; lockFlags is filled in later by OpenCard.
void RewriteEntry(FileEntry& entry, const uint8_t* header, uint8_t slot) {
    std::memset(entry.zero, 0, sizeof entry.zero);
    entry.resolutionCode =
        TableResolutionCode(GetU32(header + kRecWidthOffset), GetU32(header + kRecHeightOffset));
    entry.tableSlot = slot;
    entry.frameRate = header[kRecFrameRateOffset];
    std::memcpy(entry.start, header + kRecDateOffset, sizeof entry.start);
    entry.frameCount = GetU32(header + kRecTotalFramesOffset);
    entry.noFrames = entry.frameCount == 0 ? 1 : 0;
    entry.groupLow = header[kRecRecorderByteOffset];
}

// The low byte comes from the clip's header, by way of RewriteEntry, and the high byte from the
// card's table. With groupLow 0x34 and groupHigh 0x12 the key is 0x1234, so the key is only
// meaningful after the rewrite.
uint16_t GroupKey(const FileEntry& entry) {
    return static_cast<uint16_t>(entry.groupLow | (entry.groupHigh << 8));
}

int64_t StartTime(const FileEntry& entry) {
    return DateBytesToTime(DateBytes::From(entry.start));
}

// Sorted by start, then each group moved together in the order of its earliest clip.
std::vector<FileEntry*> OrderByGroup(std::vector<FileEntry*> list) {
    // The stable sort keeps clips with the same start time in table order.
    std::stable_sort(list.begin(), list.end(),
                     [](const FileEntry* a, const FileEntry* b) { return StartTime(*a) < StartTime(*b); });
    std::vector<FileEntry*> ordered;
    ordered.reserve(list.size());
    std::vector<bool> taken(list.size(), false);
    // Each untaken clip opens its group and pulls in the later members, which are already in time
    // order. Sorted keys A, B, A, C come out as A, A, B, C.
    for (size_t first = 0; first < list.size(); ++first) {
        if (taken[first]) {
            continue;
        }
        const uint16_t key = GroupKey(*list[first]);
        for (size_t i = first; i < list.size(); ++i) {
            if (!taken[i] && GroupKey(*list[i]) == key) {
                taken[i] = true;
                ordered.push_back(list[i]);
            }
        }
    }
    return ordered;
}

} // namespace

bool CSourceBoxCtx::ReadSectors(uint64_t position, void* buffer, size_t bytes) {
    return SetDevicePointer64(static_cast<int64_t>(position)) && ReadDevice(buffer, bytes);
}

// Success includes the flush, so a caller that sees true knows the device also accepted the flush,
// not just the write.
bool CSourceBoxCtx::WriteSectors(uint64_t position, const void* buffer, size_t bytes) {
    return SetDevicePointer64(static_cast<int64_t>(position)) && WriteDevice(buffer, bytes) &&
           m_device.Flush();
}

bool CSourceBoxCtx::EnsureWorkBuffer() {
    if (!m_workBuffer.empty()) {
        return true;
    }
    try {
        m_workBuffer.assign(kWorkBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The returned entry and those in m_clipList point into m_table, so they hold only until that
// table is assigned again. A null result can come with status kCardOk, for example when no listed
// clip starts with "RIFF"; callers have to check both.
const FileEntry* CSourceBoxCtx::OpenCard(int32_t& status) {
    status = kCardOk;
    if (!EnsureWorkBuffer()) {
        status = kCardOutOfMemory;
        return nullptr;
    }
    KVCtrl* engine = Owner();
    CardLocation location;
    if (engine == nullptr || !engine->IsRawCardSource() || !LocateCard(engine->GetDeviceText(), location)) {
        status = kCardFailed;
        return nullptr;
    }
    // The exports only read: a write-protected card can still be copied.
    const uint32_t kind = m_jobKind.load();
    const bool writes = kind != AVI_EVENT_RECORD_BY_GROUP && kind != AVI_EVENT_RECORD_BY_TIME;
    if (!OpenPhysicalDrive(location.devicePath, writes)) {
        DebugPrint("CSourceBoxCtx::OpenCard open %s failed\n", location.devicePath.c_str());
        status = kCardFailed;
        return nullptr;
    }
    status = CheckFirstPartition();
    if (status != kCardOk) {
        return nullptr;
    }
    const uint64_t tableOffset = GetFileEntryOffset();
    if (tableOffset == 0) {
        status = kCardFailed;
        CStoReader::Close();
        return nullptr;
    }
    m_tableOffset = static_cast<uint32_t>(tableOffset);
    // The table offset counts from the second partition, while ReadSectors wants a position on the
    // whole card. It has to be set before the clip loop, since ClipAddress returns 0 while it is
    // zero.
    m_tablePosition = tableOffset + card::kPartition2Offset;
    try {
        m_table.assign(kTableBytes, 0);
    } catch (const std::bad_alloc&) {
        status = kCardOutOfMemory;
        CStoReader::Close();
        return nullptr;
    }
    if (!ReadSectors(m_tablePosition, m_table.data(), kTableBytes)) {
        status = kCardFailed;
        CStoReader::Close();
        return nullptr;
    }

    // A clip's lock pair is the one of its own slot, as the card reader takes it;
    // a group running past the last recording slot goes on at the first.
    constexpr uint32_t kSlots = kTableBytes / sizeof(FileEntry);
    m_lockEntryCount = 0;
    // Keeps the highest recording slot plus one, not a count of recordings: archive entries at
    // slots 0, 1 and 5 give 6. ClearLocks uses the value as the point where a group wraps to slot
    // 0.
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const uint8_t attribute = m_table[size_t{slot} * sizeof(FileEntry) + 11];
        if ((attribute & (card::kAttrDevice | card::kAttrDirectory)) == 0 &&
            (attribute & card::kAttrArchive) != 0) {
            m_lockEntryCount = slot + 1;
        }
    }

    std::vector<FileEntry*> found;
    auto* entries = reinterpret_cast<FileEntry*>(m_table.data());
    for (uint32_t slot = 0; slot < kTableBytes / sizeof(FileEntry); ++slot) {
        FileEntry& entry = entries[slot];
        // Compared as unsigned, because 0xE5 held in a signed char would be negative and never
        // match.
        const auto first = static_cast<uint8_t>(entry.name0);
        if (first == 'D' || first == 0xE5) {
            continue;
        }
        // As in a FAT directory, a zero first byte marks the end of the used entries, so nothing
        // after it is looked at.
        if (first == 0) {
            break;
        }
        if (first != 'P') {
            DebugPrint("CSourceBoxCtx::OpenCard unexpected table entry %u\n", slot);
            CStoReader::Close();
            return nullptr;
        }
        const uint64_t address = ClipAddress(entry);
        if (address == 0) {
            continue; // points outside the card's clips
        }
        if (!ReadSectors(address, m_workBuffer.data(), kSector)) {
            status = kCardFailed;
            CStoReader::Close();
            return nullptr;
        }
        // A clip whose first sector has been zeroed, as FATDelByGroup does, fails this test and
        // stays out of the list although its table entry remains.
        if (std::memcmp(m_workBuffer.data(), "RIFF", 4) == 0) {
            RewriteEntry(entry, m_workBuffer.data(), static_cast<uint8_t>(slot));
            found.push_back(&entry);
        }
    }
    if (found.empty()) {
        return nullptr;
    }
    // The lock map directly follows the table. It goes into the same work buffer as the clip
    // headers, so it can only be read once the loop above has finished with them.
    if (!ReadSectors(m_tablePosition + kTableBytes, m_workBuffer.data(), kLockMapBytes)) {
        status = kCardFailed;
        CStoReader::Close();
        return nullptr;
    }
    for (FileEntry* entry : found) {
        // Each slot has two bytes in the map and the flags are the second: slot 5 takes byte 11.
        entry->lockFlags = m_workBuffer[2 * size_t{entry->tableSlot} + 1];
    }
    m_clipList = OrderByGroup(std::move(found));
    return m_clipList.front();
}

// Returns a byte position on the whole card, or 0 when the cluster is too low, the table is not
// located yet, the disk size is unknown or the clip would not fit.
uint64_t CSourceBoxCtx::ClipAddress(const FileEntry& entry) {
    const uint32_t cluster = (uint32_t{entry.firstClusterHigh} << 16) | entry.firstClusterLow;
    uint64_t diskBytes = 0;
    if (cluster < card::kFirstClipCluster || m_tablePosition == 0 || !GetDiskSize(diskBytes)) {
        return 0;
    }
    // The table itself sits at the root cluster, so clusters are counted from there: one three
    // above the root starts three cluster sizes after m_tablePosition.
    const uint64_t address =
        m_tablePosition + (uint64_t{cluster} - card::kKvfsRootCluster) * card::kKvfsClusterBytes;
    // The whole clip has to fit on the disk, not just its first byte.
    return address + card::kClipBytes <= diskBytes ? address : 0;
}

// A failed read closes the device and gives kCardFailed; a sector that reads well but has the
// wrong content gives kCardBadPartition1.
int32_t CSourceBoxCtx::CheckFirstPartition() {
    card::Sector sector{};
    if (!ReadSectors(kPartition1BootProbe, sector.data(), kSector)) {
        CStoReader::Close();
        return kCardFailed;
    }
    if (!card::HasBootSignature(sector.data())) {
        return kCardBadPartition1;
    }
    if (GetU32(sector.data() + 32) == 0 && !ReadSectors(kPartition1BootFallback, sector.data(), kSector)) {
        CStoReader::Close();
        return kCardFailed;
    }
    return std::memcmp(sector.data() + 3, "KVFAT", 5) == 0 ? kCardOk : kCardBadPartition1;
}

// The result is relative to the second partition, and 0 stands for failure.
uint64_t CSourceBoxCtx::GetFileEntryOffset() {
    card::Sector boot{};
    if (!ReadSectors(card::kPartition2Offset, boot.data(), kSector)) {
        CStoReader::Close();
        return 0;
    }
    return card::LocateRootClusterOffset(boot.data());
}

// A failure closes the worker's device, not just the clip window, so later reads need the card
// opened again.
int32_t CSourceBoxCtx::ReadGSensorHeader(uint64_t clip, uint8_t header[7]) {
    CardDeviceClipFile file(*this, clip, card::kClipBytes);
    if (!file.Open({}, "rb") || ReadCardGSensorHeader(file, header) != 0) {
        CStoReader::Close();
        return kCardFailed;
    }
    return kCardOk;
}

int32_t CSourceBoxCtx::ReadIqHeader(uint64_t clip, uint8_t header[12]) {
    CardDeviceClipFile file(*this, clip, card::kClipBytes);
    if (!file.Open({}, "rb") || ReadCardIqHeader(file, 0, header) != 0) {
        CStoReader::Close();
        return kCardFailed;
    }
    return kCardOk;
}

// Appends to the buffer and returns its total size, not that of the new block: 50 bytes added to
// 100 return 150. If nothing is read or memory runs out, the size is unchanged and the device is
// left open.
uint32_t CSourceBoxCtx::ReadCardDataBlock(uint64_t clip, std::vector<uint8_t>& buffer, char kind,
                                          uint16_t shift) {
    CardDeviceClipFile file(*this, clip, card::kClipBytes);
    uint8_t* block = nullptr;
    // The leading :: selects the free function; without it the name would resolve to this method.
    const uint32_t size =
        file.Open({}, "rb") ? ::ReadCardDataBlock(file, 0, &block, 0, kind, static_cast<int16_t>(shift)) : 0;
    try {
        buffer.insert(buffer.end(), block, block + size);
    } catch (const std::bad_alloc&) {
    }
    delete[] block;
    return static_cast<uint32_t>(buffer.size());
}
