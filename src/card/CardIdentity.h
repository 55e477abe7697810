#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RawDevice;

// What tells one card from another of the same size: cards formatted alike
// share their head sectors, so this takes the medium's own identity and the
// bytes that differ from card to card (clip table, lock map and the first
// sector of every listed clip). The program's own writes to those bytes must
// refresh it.
struct CardIdentity {
    std::string medium; // RawDevice::MediumIdentity
    uint64_t tableAddress = 0;
    std::vector<uint8_t> content;

    bool IsKnown() const { return !content.empty(); }
    bool operator==(const CardIdentity&) const = default;
};

// Reads the identity of the card on `device` whose clip table starts at byte
// `tableAddress`. Moves the device's position. False when a read fails.
bool ReadCardIdentity(RawDevice& device, uint64_t tableAddress, CardIdentity& identity);
