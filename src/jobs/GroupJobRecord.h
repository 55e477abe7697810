#pragma once

#include <cstdint>

// A recording group chosen for a list job. The main window fills it (joining
// chosen rows that follow each other into one) and the card-job worker reads it.
#pragma pack(push, 1)
struct GroupJobRecord {
    uint32_t lockMapIndex;    // where the group's first clip sits in the lock map
    uint32_t gridRow;         // grid row of the group
    uint32_t firstEntryIndex; // the group's first clip as an index into the play manager's entries
    uint32_t clipCount;       // number of consecutive clips
    char16_t outputPath[254]; // zero-terminated, output folder + "F%Y-%m-%d-%H-%M-%S", no extension
    char placemarkName[100];  // zero-terminated KML placemark name; left all zero
};
#pragma pack(pop)

static_assert(sizeof(GroupJobRecord) == 624);
