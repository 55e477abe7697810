/*
 * Opens sound devices and makes stream buffers on them, turning each outcome into a trace line.
 * Callers only see a pointer or null, so the reason for a failure is found in the trace alone.
 */
#include "sound/SoundDevice.h"

#include "DebugLog.h"

namespace {

void TraceBufferResult(AudioBufferResult result) {
    switch (result) {
    case AudioBufferResult::Ok:
        DebugPrint("DirectSound: create buffer ok\n");
        return;
    case AudioBufferResult::Allocated:
        DebugPrint(
            "DirectSound: resources, such as a priority level, were already in use by another caller\n");
        return;
    case AudioBufferResult::BadFormat:
        DebugPrint("DirectSound: wave format is not supported\n");
        return;
    case AudioBufferResult::InvalidParam:
        DebugPrint("DirectSound: an invalid parameter was passed to the returning function\n");
        return;
    case AudioBufferResult::OutOfMemory:
        DebugPrint(
            "DirectSound: the DirectSound subsystem could not allocate sufficient memory to complete the "
            "caller's request\n");
        return;
    case AudioBufferResult::Uninitialized:
        DebugPrint("DirectSound: the IDirectSound8::Initialize() method has not been called or has not been "
                   "called successfully before other methods were called\n");
        return;
    case AudioBufferResult::Unsupported:
        DebugPrint("DirectSound: the function called is not supported at this time\n");
        return;
    // Failed, like a value outside the listed ones, leaves the switch and is printed as a number.
    case AudioBufferResult::Failed:
        break;
    }
    DebugPrint("DirectSound: create buffer failed with 0x%08x\n", static_cast<unsigned>(result));
}

} // namespace

std::unique_ptr<AudioDevice> CreateSoundDevice(const AudioDeviceOpener& opener) {
    // An empty opener is not called and counts as having no device.
    auto device = opener ? opener() : nullptr;
    if (!device) {
        DebugPrint("DirectSound: DirectSoundCreate8 cannot create DirectSound Object!\n");
    }
    return device;
}

std::unique_ptr<AudioBuffer> CreateStreamBuffer(AudioDevice* device, const AudioBufferFormat& format,
                                                uint32_t segmentSize, uint32_t segmentCount) {
    // Multiplied in 64 bits so that an oversized request is noticed: 65536 x 65536 would be 0 in
    // 32 bits.
    const uint64_t bytes = uint64_t{segmentSize} * segmentCount;
    // This value remains when the device is null, which gives the trace for an uninitialised
    // device.
    AudioBufferResult result = AudioBufferResult::Uninitialized;
    std::unique_ptr<AudioBuffer> buffer;
    // Tested before the device, so a bad size is reported as such even when there is no device.
    if (bytes == 0 || bytes > UINT32_MAX) {
        result = AudioBufferResult::InvalidParam;
    } else if (device != nullptr) {
        buffer = device->CreateBuffer(format, static_cast<uint32_t>(bytes), result);
        // A device that reports Ok without giving a buffer must not be traced as a success.
        if (!buffer && result == AudioBufferResult::Ok) {
            result = AudioBufferResult::Failed;
        }
    }
    TraceBufferResult(result);
    return buffer;
}
