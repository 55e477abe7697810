#include "SdlAudioDevice.h"

#include "AudioVolume.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// Samples per callback: about 60 ms at the recorder's 8080 Hz, small enough
// that the play cursor moves in fine steps.
constexpr Uint16 kCallbackSamples = 512;
constexpr uint32_t kMaxSamplesPerSecond = 192000;

class SdlAudioBuffer : public AudioBuffer {
public:
    SdlAudioBuffer(const AudioBufferFormat& format, std::vector<uint8_t> ring)
        : m_ring(std::move(ring)), m_bitsPerSample(format.bitsPerSample) {}

    ~SdlAudioBuffer() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);
        }
    }

    SdlAudioBuffer(const SdlAudioBuffer&) = delete;
    SdlAudioBuffer& operator=(const SdlAudioBuffer&) = delete;

    bool OpenDevice(const AudioBufferFormat& format) {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(format.samplesPerSecond);
        wanted.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        wanted.channels = static_cast<Uint8>(format.channels);
        wanted.samples = kCallbackSamples;
        wanted.callback = &SdlAudioBuffer::Fill;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        return m_device != 0;
    }

    uint32_t Size() const override { return static_cast<uint32_t>(m_ring.size()); }

    AudioLockResult Lock(uint32_t offset, uint32_t bytes, AudioRegion& region) override {
        region = AudioRegion{};
        if (offset >= m_ring.size() || bytes == 0) {
            return AudioLockResult::Failed;
        }
        // Held until Unlock, so the callback never reads a segment half written.
        SDL_LockAudioDevice(m_device);
        region.data = m_ring.data() + offset;
        region.size = std::min(bytes, Size() - offset);
        return AudioLockResult::Ok;
    }

    void Unlock(const AudioRegion& region) override {
        if (region.data != nullptr) {
            SDL_UnlockAudioDevice(m_device);
        }
    }

    bool Restore() override { return true; }

    bool GetCurrentPosition(uint32_t& playCursor) override {
        playCursor = m_cursor.load();
        return true;
    }

    bool SetCurrentPosition(uint32_t playCursor) override {
        if (playCursor >= m_ring.size()) {
            return false;
        }
        SDL_LockAudioDevice(m_device);
        m_cursor.store(playCursor);
        SDL_UnlockAudioDevice(m_device);
        return true;
    }

    bool Play() override {
        SDL_PauseAudioDevice(m_device, 0);
        return SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_PLAYING;
    }

    bool Stop() override {
        // Returns once the callback has finished its last run.
        SDL_PauseAudioDevice(m_device, 1);
        return true;
    }

    bool SetVolume(int32_t hundredthsOfDb) override {
        m_volume.store(hundredthsOfDb);
        return true;
    }

private:
    static void SDLCALL Fill(void* userdata, Uint8* stream, int length) {
        static_cast<SdlAudioBuffer*>(userdata)->FillStream(stream, static_cast<uint32_t>(length));
    }

    // Runs on SDL's audio thread with the device lock held.
    void FillStream(uint8_t* stream, uint32_t length) {
        const auto size = Size();
        const int32_t volume = m_volume.load();
        uint32_t cursor = m_cursor.load();
        while (length > 0) {
            const uint32_t chunk = std::min(length, size - cursor);
            CopyWithVolume(stream, m_ring.data() + cursor, chunk, m_bitsPerSample, volume);
            stream += chunk;
            length -= chunk;
            cursor = (cursor + chunk) % size;
        }
        m_cursor.store(cursor);
    }

    std::vector<uint8_t> m_ring;
    uint16_t m_bitsPerSample;
    SDL_AudioDeviceID m_device = 0;
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<int32_t> m_volume{0};
};

} // namespace

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::Open() {
    // SDL would take SIGINT and SIGTERM for its own event queue, which nobody
    // reads here: the program would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return nullptr;
    }
    return std::unique_ptr<SdlAudioDevice>(new SdlAudioDevice());
}

SdlAudioDevice::~SdlAudioDevice() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<AudioBuffer> SdlAudioDevice::CreateBuffer(const AudioBufferFormat& format, uint32_t bytes,
                                                          AudioBufferResult& result) {
    if ((format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.channels < 1 ||
        format.channels > 2 || format.samplesPerSecond < 1 ||
        format.samplesPerSecond > kMaxSamplesPerSecond) {
        result = AudioBufferResult::BadFormat;
        return nullptr;
    }
    const uint32_t blockAlign = format.bitsPerSample / 8u * format.channels;
    if (bytes == 0 || bytes % blockAlign != 0) {
        result = AudioBufferResult::InvalidParam;
        return nullptr;
    }
    std::unique_ptr<SdlAudioBuffer> buffer;
    try {
        buffer = std::make_unique<SdlAudioBuffer>(
            format, std::vector<uint8_t>(bytes, SilenceByte(format.bitsPerSample)));
    } catch (const std::bad_alloc&) {
        result = AudioBufferResult::OutOfMemory;
        return nullptr;
    }
    if (!buffer->OpenDevice(format)) {
        result = AudioBufferResult::Failed;
        return nullptr;
    }
    result = AudioBufferResult::Ok;
    return buffer;
}

std::unique_ptr<AudioDevice> OpenDefaultAudioDevice() {
    return SdlAudioDevice::Open();
}
