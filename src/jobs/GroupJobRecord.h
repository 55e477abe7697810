#pragma once

#include <cstdint>

// One group of a list job, built by the main window and read by the card-job
// worker; the main window merges consecutive chosen rows into one record.
#pragma pack(push, 1)
struct GroupJobRecord {
    uint32_t lockMapIndex;    // lock-map index of the group's first clip
    uint32_t gridRow;         // grid row of the group
    uint32_t firstEntryIndex; // index of the group's first clip in the play manager's entry list
    uint32_t clipCount;       // number of consecutive clips
    char16_t outputPath[254]; // zero-terminated, output folder + "F%Y-%m-%d-%H-%M-%S", no extension
    char placemarkName[100];  // zero-terminated KML placemark name; left all zero
};
#pragma pack(pop)

static_assert(sizeof(GroupJobRecord) == 624);
