#include "SdlAudioDevice.h"

#include "AudioVolume.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Samples per callback: about 60 ms at the recorder's 8080 Hz, small enough
// that the play cursor moves in fine steps.
constexpr Uint16 kCallbackSamples = 512;
constexpr uint32_t kMaxSamplesPerSecond = 192000;

// SDL2 keeps the audio thread of a paused device running, waking it for every
// period of silence, so a buffer opens its device when it starts to play and
// closes it once stopped. A stop followed at once by a start (a resync, sound
// back after a gap) keeps the open one.
constexpr auto kCloseAfterStop = std::chrono::milliseconds(250);

// SDL2 does not guard starting and ending its audio subsystem, or opening and
// closing devices, against each other.
// Never destroyed: the program's sound output closes its device at exit, after
// the statics made later than it have gone.
std::mutex& DeviceOpenCloseLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// SDL keeps its error text per thread and frees it only for the threads it
// started itself; the callers' threads (the play thread) come and go.
void ForgetSdlThreadState() {
    SDL_TLSCleanup();
}

// Each open device holds the audio subsystem, so that SDL's device watch (ALSA's
// polls ten times a second) runs only while some sound plays. 0 on failure.
SDL_AudioDeviceID OpenSdlDevice(const SDL_AudioSpec& wanted) {
    std::lock_guard calls(DeviceOpenCloseLock());
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec obtained{};
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    ForgetSdlThreadState();
    return device;
}

void CloseSdlDevice(SDL_AudioDeviceID device) {
    if (device != 0) {
        std::lock_guard calls(DeviceOpenCloseLock());
        // Waits for SDL's audio thread, which lets the driver play out what it holds.
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ForgetSdlThreadState();
    }
}

// The ring and its play cursor live here, not in the SDL device, which is open
// only while playing: each start plays on from the same cursor.
class SdlAudioBuffer : public AudioBuffer {
public:
    SdlAudioBuffer(const AudioBufferFormat& format, std::vector<uint8_t> ring)
        : m_ring(std::move(ring)), m_format(format) {}

    ~SdlAudioBuffer() override {
        std::lock_guard control(m_controlLock);
        {
            std::lock_guard lock(m_deviceLock);
            m_shuttingDown = true;
        }
        m_deviceChanged.notify_all();
        JoinCloser();
        CloseDevice();
    }

    SdlAudioBuffer(const SdlAudioBuffer&) = delete;
    SdlAudioBuffer& operator=(const SdlAudioBuffer&) = delete;

    uint32_t Size() const override { return static_cast<uint32_t>(m_ring.size()); }

    AudioLockResult Lock(uint32_t offset, uint32_t bytes, AudioRegion& region) override {
        region = AudioRegion{};
        if (offset >= m_ring.size() || bytes == 0) {
            return AudioLockResult::Failed;
        }
        // Held until Unlock, so the callback never reads a segment half written.
        m_ringLock.lock();
        region.data = m_ring.data() + offset;
        region.size = std::min(bytes, Size() - offset);
        return AudioLockResult::Ok;
    }

    void Unlock(const AudioRegion& region) override {
        if (region.data != nullptr) {
            m_ringLock.unlock();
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
        std::lock_guard lock(m_ringLock);
        m_cursor.store(playCursor);
        return true;
    }

    bool Play() override {
        std::lock_guard control(m_controlLock);
        {
            std::lock_guard lock(m_deviceLock);
            m_playing = true;
        }
        m_deviceChanged.notify_all();
        // The closer either sees the start and leaves the device open, or has
        // already taken it to close.
        JoinCloser();
        if (CurrentDevice() == 0 && !OpenDevice()) {
            std::lock_guard lock(m_deviceLock);
            m_playing = false;
            return false;
        }
        const SDL_AudioDeviceID device = CurrentDevice();
        SDL_PauseAudioDevice(device, 0);
        return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
    }

    bool Stop() override {
        std::lock_guard control(m_controlLock);
        const SDL_AudioDeviceID device = CurrentDevice();
        if (device != 0) {
            // Returns once the callback has finished its last run.
            SDL_PauseAudioDevice(device, 1);
        }
        ScheduleClose();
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

    // Runs on SDL's audio thread.
    void FillStream(uint8_t* stream, uint32_t length) {
        std::lock_guard lock(m_ringLock);
        const auto size = Size();
        const int32_t volume = m_volume.load();
        uint32_t cursor = m_cursor.load();
        while (length > 0) {
            const uint32_t chunk = std::min(length, size - cursor);
            CopyWithVolume(stream, m_ring.data() + cursor, chunk, m_format.bitsPerSample, volume);
            stream += chunk;
            length -= chunk;
            cursor = (cursor + chunk) % size;
        }
        m_cursor.store(cursor);
    }

    // The device is opened paused, with the buffer's own format so the bytes
    // reach the driver unchanged. Under the control lock.
    bool OpenDevice() {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(m_format.samplesPerSecond);
        wanted.format = m_format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        wanted.channels = static_cast<Uint8>(m_format.channels);
        wanted.samples = kCallbackSamples;
        wanted.callback = &SdlAudioBuffer::Fill;
        wanted.userdata = this;
        const SDL_AudioDeviceID device = OpenSdlDevice(wanted);
        std::lock_guard lock(m_deviceLock);
        m_device = device;
        return device != 0;
    }

    // Under the control lock, with no closer running.
    void CloseDevice() {
        SDL_AudioDeviceID device = 0;
        {
            std::lock_guard lock(m_deviceLock);
            device = std::exchange(m_device, 0);
        }
        CloseSdlDevice(device);
    }

    SDL_AudioDeviceID CurrentDevice() {
        std::lock_guard lock(m_deviceLock);
        return m_device;
    }

    // Under the control lock. A closer still waiting keeps its earlier deadline.
    void ScheduleClose() {
        {
            std::lock_guard lock(m_deviceLock);
            m_playing = false;
            if (m_device == 0 || m_closer.joinable()) {
                return;
            }
        }
        m_closer = std::thread(&SdlAudioBuffer::CloseUnlessStarted, this);
    }

    void CloseUnlessStarted() {
        std::unique_lock lock(m_deviceLock);
        if (m_deviceChanged.wait_for(lock, kCloseAfterStop, [this] { return m_playing || m_shuttingDown; })) {
            return;
        }
        const SDL_AudioDeviceID device = std::exchange(m_device, 0);
        lock.unlock();
        CloseSdlDevice(device);
    }

    // Under the control lock.
    void JoinCloser() {
        if (m_closer.joinable()) {
            m_closer.join();
        }
    }

    std::vector<uint8_t> m_ring;
    AudioBufferFormat m_format;
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<int32_t> m_volume{0};
    // Writers and the callback.
    std::mutex m_ringLock;
    // Play, Stop and the destructor, one at a time; the closer never takes it.
    std::mutex m_controlLock;
    // m_device, m_playing and m_shuttingDown, shared with the closer.
    std::mutex m_deviceLock;
    std::condition_variable m_deviceChanged;
    SDL_AudioDeviceID m_device = 0;
    bool m_playing = false;
    bool m_shuttingDown = false;
    std::thread m_closer;
};

} // namespace

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::Open() {
    // SDL would take SIGINT and SIGTERM for its own event queue, which nobody
    // reads here: the program would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    {
        // Started once to learn that there is a driver; the devices start it again.
        std::lock_guard calls(DeviceOpenCloseLock());
        const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (started) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        ForgetSdlThreadState();
        if (!started) {
            return nullptr;
        }
    }
    return std::unique_ptr<SdlAudioDevice>(new SdlAudioDevice());
}

SdlAudioDevice::~SdlAudioDevice() = default;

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
    result = AudioBufferResult::Ok;
    return buffer;
}

std::unique_ptr<AudioDevice> OpenDefaultAudioDevice() {
    return SdlAudioDevice::Open();
}
