#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Sound output in the manner of a streaming sound card buffer: a device makes
// looping buffers of PCM; the program writes into a buffer while a play cursor
// runs through it and wraps at its end. The SDL implementation reads the buffer
// from its audio callback; tests substitute a device whose cursor they move.

struct AudioBufferFormat {
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 8080;
    uint16_t bitsPerSample = 16;
};

// Outcome of creating a buffer; the codes name why a device refused it.
enum class AudioBufferResult {
    Ok,
    Allocated,     // the device is in use by another caller
    BadFormat,     // the wave format is not supported
    InvalidParam,  // size or other argument out of range
    OutOfMemory,   //
    Uninitialized, // the device was never opened successfully
    Unsupported,   // the device cannot play at all
    Failed,        // any other failure
};

enum class AudioLockResult {
    Ok,
    BufferLost, // the buffer's memory was taken away; Restore and lock again
    Failed,
};

// One writable stretch of a locked buffer.
struct AudioRegion {
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

class AudioBuffer {
public:
    virtual ~AudioBuffer() = default;

    virtual uint32_t Size() const = 0;
    // Gives write access to the bytes from offset on. The region ends at the
    // buffer's end at the latest, so it may be shorter than asked for; the
    // caller always unlocks what it was given, even after a failure.
    virtual AudioLockResult Lock(uint32_t offset, uint32_t bytes, AudioRegion& region) = 0;
    virtual void Unlock(const AudioRegion& region) = 0;
    virtual bool Restore() = 0;

    // The play cursor: the byte offset that is played next.
    virtual bool GetCurrentPosition(uint32_t& playCursor) = 0;
    virtual bool SetCurrentPosition(uint32_t playCursor) = 0;
    // Plays from the cursor on, looping over the whole buffer until Stop.
    virtual bool Play() = 0;
    virtual bool Stop() = 0;
    // Attenuation in hundredths of a decibel: 0 is full volume, -10000 silence.
    virtual bool SetVolume(int32_t hundredthsOfDb) = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // A new looping buffer of `bytes` bytes of silence, not playing, cursor at 0.
    virtual std::unique_ptr<AudioBuffer> CreateBuffer(const AudioBufferFormat& format, uint32_t bytes,
                                                      AudioBufferResult& result) = 0;
};

// The system's default sound output, or null when there is none.
std::unique_ptr<AudioDevice> OpenDefaultAudioDevice();

// How an output opens its device; tests hand in one that makes fakes.
using AudioDeviceOpener = std::function<std::unique_ptr<AudioDevice>()>;
