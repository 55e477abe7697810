// PC-format restore and firmware upload of the card tools.
#include "CDiskSystem.h"
#include "FirmwareImage.h"
#include "UtcOffset.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// QueryDrive opens the card itself to count its sectors, so OpenCard follows for the writing. With
// sizeCheck false, cards of 2 GiB or less are accepted too, unlike in UpdateFirmware.
bool CDiskSystem::RestorePcFormat(const std::string& drive, CardProgressFn progress, void* context) {
    uint64_t sectors = 0;
    int error = kCardFailed;
    if (!QueryDrive(drive, sectors, false, error) || !OpenCard(drive, CardAccess::ReadWrite)) {
        return false;
    }
    if (!WriteFat32(sectors, Fat32Mode::WholeCard, progress, context)) {
        return Fail("Writing the FAT32 volume failed.");
    }
    if (!m_device->Flush()) {
        return Fail("The card reported a write error.");
    }
    // The new volume shows without the card being re-inserted.
    if (!m_device->RereadPartitions()) {
        // The volume is already written and flushed here, so this does not fail the restore: the
        // method returns true with this text in LastError().
        m_lastError = "The system did not take in the card's new partitions; re-insert the card.";
    }
    if (progress != nullptr) {
        progress(context, 100);
    }
    CloseCard();
    return true;
}

// The image checks and the buffer allocation come before the card is opened for writing, so a
// refused image leaves the card untouched. The layout check then stands between opening and the
// first write.
int CDiskSystem::UpdateFirmware(const std::string& drive, const uint8_t* image, uint32_t length, uint32_t tag,
                                uint32_t checkValue, uint32_t areaMiB) {
    uint64_t sectors = 0;
    int error = kCardFailed;
    if (!QueryDrive(drive, sectors, true, error)) {
        return kCardFailed;
    }
    if (!IsAcceptedFirmware(image, length, checkValue)) {
        m_lastError = "The firmware image was not accepted.";
        return kCardFirmwareRejected;
    }
    const uint64_t header = FirmwareAreaAddress(image, length, areaMiB);
    if (!FirmwareFitsArea(header, length)) {
        m_lastError = "The firmware image does not fit its area on the card.";
        return kCardFirmwareRejected;
    }
    std::vector<uint8_t> piece;
    try {
        piece.resize(card::kFirmwarePieceBytes);
    } catch (const std::bad_alloc&) {
        return kCardOutOfMemory;
    }
    if (!OpenCard(drive, CardAccess::ReadWrite)) {
        return kCardFailed;
    }
    // Any other disk, a USB stick or a plain file, has its own data where the areas lie.
    if (!HasRecorderLayout(sectors)) {
        Fail("The card does not carry the recorder's layout; no firmware was written.");
        return kCardFailed;
    }
    uint8_t headerSector[512] = {};
    // The tag fills bytes 0-3 and the length bytes 4-7; the rest of the sector stays zero, and the
    // image starts in the next sector.
    std::memcpy(headerSector, &tag, 4);
    std::memcpy(headerSector + 4, &length, 4);
    if (!m_device->WriteAt(header, headerSector, sizeof headerSector)) {
        Fail("Writing the firmware header failed.");
        return kCardFailed;
    }
    uint64_t at = header + 512;
    for (uint32_t done = 0; done < length;
         done += card::kFirmwarePieceBytes, at += card::kFirmwarePieceBytes) {
        const uint32_t n = std::min(card::kFirmwarePieceBytes, length - done);
        // Each write covers a whole piece. An image one byte longer than a piece takes two writes,
        // the second holding that byte and then zeros instead of leftovers from the first.
        std::fill(piece.begin(), piece.end(), 0);
        std::memcpy(piece.data(), image + done, n);
        if (!m_device->WriteAt(at, piece.data(), piece.size())) {
            Fail("Writing the firmware image failed.");
            return kCardFailed;
        }
    }
    if (!m_device->Flush()) {
        Fail("The card reported a write error.");
        return kCardFailed;
    }
    CloseCard();
    // SetTimeZone opens the card anew, so the close must come first. Its result is dropped: the
    // upload counts as done even if the time zone could not be stored.
    SetTimeZone(drive, static_cast<int8_t>(GetUtcOffsetHours()));
    return kCardOk;
}
