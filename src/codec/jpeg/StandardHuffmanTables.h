#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The DHT segment (marker included) with the four typical Huffman tables of the
// JPEG standard (ISO/IEC 10918-1, Annex K.3): DC luminance, DC chrominance, AC
// luminance, AC chrominance. Recorded MJPEG frames rely on these and carry none.
constexpr size_t kStandardDhtSegmentSize = 420;
const std::array<uint8_t, kStandardDhtSegmentSize>& StandardDhtSegment();
