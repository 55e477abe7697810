#pragma once

#include "core/KVFileInfo.h"

#include <cstdint>
#include <string>

// The record of one recording file on the PC for the play list: its ClipInfoHeader
// ("kvh1") read with a quick open, the head's size field replaced by the file's size
// in whole MiB, its lock flags and group key cleared (files play as one group key,
// unlocked), the channel from header byte 172. False, with a debug line where the
// reason is worth one, when the file cannot be opened, has no or an old-form header,
// a channel above 1 or a frame rate of 0.
bool ReadRecordingFileClip(const std::string& path, int64_t sizeBytes, KVFileInfo& clip);
