/*
 * Edits and checks the password, option and time-zone bytes of a settings sector held in the
 * caller's buffer; each change leaves the other two groups intact, and the card itself is not
 * touched.
 */
#include "CardSettingsSector.h"

#include "Cmd5Capi.h"

#include <algorithm>
#include <cstring>

void ApplyDeviceOptions(uint8_t* sector, const uint8_t options[7]) {
    std::memset(sector + 32, 0, 7);
    sector[39] = options[2] != 0 ? 1 : 0;
    // The first two options are stored inverted: options[0] = 0 puts 1 in byte 42, any other value
    // puts 0.
    sector[42] = options[0] == 0 ? 1 : 0;
    sector[43] = options[1] == 0 ? 1 : 0;
    sector[44] = options[3] != 0 ? 1 : 0;
    sector[45] = options[4];
    sector[46] = options[5];
    sector[47] = options[6];
    sector[48] = 'U';
}

bool ApplyTimeZone(uint8_t* sector, int8_t hours) {
    const uint8_t stored = static_cast<uint8_t>(hours);
    if (sector[40] == 'U' && sector[41] == stored) {
        return false;
    }
    sector[40] = 'U';
    sector[41] = stored;
    return true;
}

bool CardHasPassword(const uint8_t* sector) {
    return std::any_of(sector, sector + 32, [](uint8_t b) { return b != 0; });
}

bool CardPasswordMatches(const uint8_t* sector, const std::string& password) {
    Cmd5Capi md5;
    md5.DigestUtf8(password);
    // A sector without a password matches nothing, since zero bytes are not hex digits.
    return md5.IsDigest() && std::memcmp(sector, md5.Result().data(), 32) == 0;
}

bool StoreCardPassword(uint8_t* sector, const std::string& password) {
    if (password.empty()) {
        std::memset(sector, 0, 32);
        return true;
    }
    Cmd5Capi md5;
    md5.DigestUtf8(password);
    if (!md5.IsDigest()) {
        return false;
    }
    std::memcpy(sector, md5.Result().data(), 32);
    return true;
}
