#pragma once

#include "AudioDevice.h"

#include <cstdint>
#include <memory>

// Opening the sound device and its looping stream buffers, with the engine's
// diagnostics; shared by the program's sound output and the per-channel sinks.

// The device from `opener`, or null (traced) when there is none.
std::unique_ptr<AudioDevice> CreateSoundDevice(const AudioDeviceOpener& opener);

// A looping PCM buffer of segmentCount segments of segmentSize bytes, or null.
// The outcome is traced either way; a missing device counts as an uninitialised one.
std::unique_ptr<AudioBuffer> CreateStreamBuffer(AudioDevice* device, const AudioBufferFormat& format,
                                                uint32_t segmentSize, uint32_t segmentCount);
