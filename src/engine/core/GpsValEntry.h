#pragma once

#include <cstdint>

#pragma pack(push, 1)
// One GPS sample of a clip, copied by value (vectors of it go to the main window,
// the map and the exports).
struct _GpsValEntry {
    uint32_t frameIndex = 0; // first video frame of the clip that shows this sample
    uint8_t valid = 0;       // 1 for a position fix, 0 without one
    double latitude = 0;     // decimal degrees, north positive
    double longitude = 0;    // decimal degrees, east positive
    double speed = 0;        // km/h
    double heading = 0;      // degrees as the recorder stored them
};
#pragma pack(pop)
static_assert(sizeof(_GpsValEntry) == 37);
