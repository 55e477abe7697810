#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// The GPS values of the frame a snapshot is made of.
struct SnapshotGps {
    bool hasFix = false;  // the values come from a GPS sample with a fix
    double latitude = 0;  // degrees, south negative
    double longitude = 0; // degrees, west negative
    double speed = 0;     // km/h
};

// Offset of the first segment of a JPEG picture behind its head (start of image
// and any APPn or comment segments): where its tables and image data begin.
// -1 when the bytes are not a JPEG picture or a head segment runs past the end.
int64_t JpegBodyOffset(const uint8_t* jpeg, size_t size);

// The head of a snapshot file: start of image, a JFIF segment, an EXIF segment
// with the GPS position and speed (only when `gps` holds a usable fix, so that a
// frame without one is never stamped 0 deg N / 0 deg E) and the standard Huffman
// tables, which recorded frames lack.
std::vector<uint8_t> SnapshotHead(const SnapshotGps& gps);

// Writes one JPEG frame (a recorded MJPEG frame or our own encoder's output) as
// a snapshot file: SnapshotHead, then the frame from its first segment behind its
// head. 0 written; -1 the frame is not a JPEG picture or creating or writing the
// file failed (a partly written file stays); 1 written but closing it failed.
int SaveJpegWithExifGps(const uint8_t* frame, size_t size, const SnapshotGps& gps,
                        const std::filesystem::path& path);
