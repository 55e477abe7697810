// Settings-sector writers and the password check of the card tools. Passwords are
// never logged: only their digests reach the card.
#include "CDiskSystem.h"
#include "CardLayout.h"
#include "CardSettingsSector.h"
#include "Cmd5Capi.h"

#include <cstring>

namespace {

using card::kPartition2Offset;
using card::kSettingsOffset;

} // namespace

// On kCardOk the card is left open with the sector's address and contents handed out, so the
// caller must end with WriteSettingsSector or CloseCard. A failed query of any kind, a too small
// card included, becomes kCardFailed.
int CDiskSystem::OpenSettingsSector(const std::string& drive, uint64_t& address, uint8_t* sector,
                                    CardAccess access) {
    uint64_t sectors = 0;
    int error = kCardFailed;
    if (!QueryDrive(drive, sectors, true, error) || !OpenCard(drive, access)) {
        return kCardFailed;
    }
    // With create false this only locates the root cluster; 0 means not found and must not enter
    // the address sum below.
    const uint32_t rootOffset = CreatePictFiles(sectors, false);
    if (rootOffset == 0) {
        Fail("The card is not in the recorder's layout.");
        return kCardFailed;
    }
    address = kPartition2Offset + rootOffset + kSettingsOffset;
    if (!ReadSector(address, sector)) {
        Fail("Reading the settings sector failed.");
        return kCardFailed;
    }
    return kCardOk;
}

int CDiskSystem::WriteSettingsSector(uint64_t address, const uint8_t* sector) {
    // The flush brings a delayed write error to light while it can still be returned as a failure.
    if (!WriteSector(address, sector) || !m_device->Flush()) {
        Fail("Writing the settings sector failed.");
        return kCardFailed;
    }
    CloseCard();
    return kCardOk;
}

int CDiskSystem::WriteDeviceOptions(const std::string& drive, uint8_t o1, uint8_t o2, uint8_t o3, uint8_t o4,
                                    uint8_t o5, uint8_t o6, uint8_t o7) {
    uint64_t address = 0;
    uint8_t sector[512];
    if (OpenSettingsSector(drive, address, sector) != kCardOk) {
        return kCardFailed;
    }
    // The options go into the sector just read, so the bytes ApplyDeviceOptions leaves alone
    // return to the card as they were.
    const uint8_t options[7] = {o1, o2, o3, o4, o5, o6, o7};
    ApplyDeviceOptions(sector, options);
    return WriteSettingsSector(address, sector);
}

int CDiskSystem::SetTimeZone(const std::string& drive, int8_t hours) {
    uint64_t address = 0;
    uint8_t sector[512];
    // Opening for writing unmounts the card's PC volume: only a change is worth it.
    if (OpenSettingsSector(drive, address, sector, CardAccess::ReadOnly) != kCardOk) {
        return kCardFailed;
    }
    CloseCard();
    if (ApplyTimeZone(sector, hours)) {
        // The card was closed in between, so the sector is read afresh and the change applied to
        // that copy, not to the one from the read-only pass.
        if (OpenSettingsSector(drive, address, sector) != kCardOk) {
            return kCardFailed;
        }
        if (ApplyTimeZone(sector, hours) && WriteSettingsSector(address, sector) != kCardOk) {
            return kCardFailed;
        }
        // Needed when the second ApplyTimeZone finds nothing to change, since WriteSettingsSector,
        // which closes the card, is then skipped.
        CloseCard();
    }
    // The byte cast keeps negative hours apart from the failure code: -5 returns 251 and -1
    // returns 255, while a failure returns -1.
    return static_cast<uint8_t>(hours);
}

int CDiskSystem::CheckPassword(const std::string& drive, const std::string& password) {
    uint64_t sectors = 0;
    int error = kCardFailed;
    bool denied = false;
    // The query opens the card itself, so its denial is the card's.
    if (!QueryDrive(drive, sectors, true, error, &denied)) {
        return denied ? kCardPasswordAccessDenied : error;
    }
    if (!OpenCard(drive, CardAccess::ReadOnly, &denied)) {
        return denied ? kCardPasswordAccessDenied : kCardFailed;
    }
    // Where the settings sector cannot be found the check fails closed: a card whose
    // password cannot be read is not opened.
    const uint32_t rootOffset = CreatePictFiles(sectors, false);
    uint8_t sector[512];
    int result = kCardOk;
    // The test for 0 comes first, so no sector is read from an address built on a missing root
    // cluster. All three outcomes then share one close.
    if (rootOffset == 0 || !ReadSector(kPartition2Offset + rootOffset + kSettingsOffset, sector)) {
        result = kCardFailed;
    } else if (CardHasPassword(sector) && !CardPasswordMatches(sector, password)) {
        result = kCardWrongPassword;
    }
    CloseCard();
    return result;
}

int CDiskSystem::SetPassword(const std::string& drive, const std::string& oldPassword,
                             const std::string& newPassword) {
    uint64_t address = 0;
    uint8_t sector[512];
    if (OpenSettingsSector(drive, address, sector) != kCardOk) {
        return kCardFailed;
    }
    if (oldPassword.empty()) {
        Cmd5Capi md5;
        md5.Digest(u"");
        // An empty old password is accepted if the card has none, or if the sector's first 32
        // bytes equal the digest computed here.
        if (CardHasPassword(sector) && std::memcmp(sector, md5.Result().data(), 32) != 0) {
            CloseCard();
            return kPasswordOldMissing;
        }
    } else if (!CardPasswordMatches(sector, oldPassword)) {
        CloseCard();
        return kPasswordOldWrong;
    }
    // Until WriteSettingsSector runs, only the copy in memory has changed, so a refused new
    // password leaves the stored one in force.
    if (!StoreCardPassword(sector, newPassword)) {
        m_lastError = "The new password holds characters the card cannot store.";
        CloseCard();
        return kCardFailed;
    }
    return WriteSettingsSector(address, sector);
}
