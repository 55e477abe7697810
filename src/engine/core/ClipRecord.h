#pragma once

#include "core/KVFileInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Seconds that `frames` video frames last at `rate` frames per second, rounded to
// the nearest second (halves up). 0 for a rate of 0.
int64_t RoundedClipSeconds(uint32_t frames, uint8_t rate);

// The start of a clip as its head records it (local DateBytes at head byte 14).
int64_t HeadStartTime(const KVFileInfo& clip);

// A record of one recording from its ClipInfoHeader bytes: the head (header bytes
// 4 to 35), the path and channel, the size in MiB from the head, the start from the
// head's DateBytes and the end from its frame count and rate, rounded to the nearest
// second. False (the record unchanged) when the header is too short to hold the head
// or its frame rate is 0, which gives the clip no length.
bool MakeClipRecord(const uint8_t* header, size_t length, const std::string& path, uint32_t channel,
                    KVFileInfo& clip);
