/*
 * Gathers the bytes that tell cards apart: the clip table with the sector behind it, then the
 * first sector of each usable clip in slot order. The result is built locally and handed over only
 * when every read succeeded, so a failure leaves the caller's identity unchanged.
 */
#include "CardIdentity.h"

#include "CardLayout.h"
#include "RawDevice.h"

#include <utility>

using namespace card;

bool ReadCardIdentity(RawDevice& device, uint64_t tableAddress, CardIdentity& identity) {
    CardIdentity read;
    uint64_t diskBytes = 0;
    if (tableAddress == 0 || !device.MediumIdentity(read.medium) || !device.SizeBytes(diskBytes)) {
        return false;
    }
    read.tableAddress = tableAddress;
    read.content.resize(kTableBytes + kSectorSize);
    if (!device.Seek(static_cast<int64_t>(tableAddress), RawDevice::Origin::Begin) ||
        !device.Read(read.content.data(), read.content.size())) {
        return false;
    }
    for (uint32_t slot = 0; slot < kTableSlots; ++slot) {
        // Taken anew for each slot, because growing content below may move its storage.
        const uint8_t* entry = read.content.data() + size_t{slot} * kTableEntryBytes;
        const uint8_t attribute = entry[11];
        if ((attribute & (kAttrDevice | kAttrDirectory)) != 0 || (attribute & kAttrArchive) == 0) {
            continue;
        }
        const uint32_t cluster = (uint32_t{GetU16(entry + 20)} << 16) | GetU16(entry + 26);
        if (cluster < kFirstClipCluster) {
            continue;
        }
        const uint64_t clip = ClusterAddress(tableAddress, cluster);
        // An entry pointing past the medium's end is skipped, so a damaged table does not make the
        // whole read fail.
        if (clip + kClipBytes > diskBytes) {
            continue;
        }
        const size_t at = read.content.size();
        read.content.resize(at + kSectorSize);
        if (!device.Seek(static_cast<int64_t>(clip), RawDevice::Origin::Begin) ||
            !device.Read(read.content.data() + at, kSectorSize)) {
            return false;
        }
    }
    identity = std::move(read);
    return true;
}
