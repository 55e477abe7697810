// tbk_kv_demo [output folder]: writes a two-camera synthetic recording, plays it
// through the player interface into two offscreen views and saves the picture
// each view shows once a second as frame-<channel>-<second>.png.

#include "KVPlayerInterface.h"
#include "RecordingMessageTarget.h"
#include "RecordingSynth.h"
#include "video/VideoView.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Sets both the length of each recording and the number of snapshot rounds in main, so the two
// stay in step.
constexpr int kSeconds = 4;

// A view of a fixed size that keeps the last picture it was given.
class OffscreenView : public VideoView {
public:
    explicit OffscreenView(const QRect& client) : m_client(client) {}
    QRect ClientRectOnScreen() const override { return m_client; }
    QSize ScreenSize() const override { return {1280, 720}; }
    void ShowPicture(const QImage& picture) override {
        std::lock_guard guard(m_lock);
        // QImage shares pixels on plain assignment and may wrap a buffer its creator owns, so a
        // deep copy keeps the picture valid after this call returns.
        m_last = picture.copy();
    }
    // Returns a null image until the first picture arrives. A later ShowPicture replaces m_last
    // and leaves an image already returned unchanged.
    QImage LastPicture() const {
        std::lock_guard guard(m_lock);
        return m_last;
    }

private:
    QRect m_client;
    // Mutable so that the const LastPicture can lock it too.
    mutable std::mutex m_lock;
    QImage m_last;
};

RecordingSynthOptions Recording(uint8_t channel) {
    RecordingSynthOptions options;
    options.width = 640;
    options.height = 480;
    options.frameRate = 10;
    // The 10 must match frameRate: 10 frames a second for 4 seconds gives 40 frames.
    options.frameCount = 10 * kSeconds;
    options.channel = channel;
    options.camera = channel == 0 ? kCameraMain : kCameraSub;
    options.gps = {SynthGpsFix(0, 35.5, 139.75, 40, 90)};
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a value already set in the environment. This must run before
    // QGuiApplication is constructed, because Qt picks its platform plugin there.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QGuiApplication app(argc, argv);
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "kv-demo";
    const fs::path folder = out / "recordings";
    fs::create_directories(folder);
    if (!WriteRecording(folder / "main.avi", Recording(0)) ||
        !WriteRecording(folder / "sub.avi", Recording(1))) {
        std::fprintf(stderr, "cannot write the recordings in %s\n", folder.c_str());
        return 1;
    }

    // The engine is given pointers to this object and to the views, so they are declared first and
    // outlive KV_Destroy.
    RecordingMessageTarget window;
    OffscreenView views[2] = {OffscreenView(QRect(0, 0, 480, 360)), OffscreenView(QRect(480, 0, 480, 360))};
    KVEngineHandle engine = KV_Create();
    if (engine == nullptr) {
        return 1;
    }
    KV_SetNotifyWindow(engine, &window, &window);
    KV_SetViewWindows(engine, &views[0], &views[1]);
    KVPlayerHandle player = KV_InitPlayer(engine);
    KV_SetSourceType(player, 1);
    const int32_t entries = KV_OpenFolder(player, {folder.string()});
    KV_SetSpeed(player, 4);
    KV_SeekList(player, 0);
    const bool playing = KV_Play(player);
    std::printf("%d entries, playing: %s\n", entries, playing ? "yes" : "no");

    int written = 0;
    for (int second = 0; second < kSeconds; ++second) {
        // Samples fall near the middle of each second after KV_Play: about 0.5, 1.5, 2.5 and 3.5 s
        // of wall time, plus the time spent saving.
        std::this_thread::sleep_for(std::chrono::milliseconds(second == 0 ? 500 : 1000));
        for (int channel = 0; channel < 2; ++channel) {
            const QImage picture = views[channel].LastPicture();
            const fs::path file =
                out / ("frame-" + std::to_string(channel) + "-" + std::to_string(second) + ".png");
            // A view with no picture yet, or a failed save, leaves a gap in the numbering and is
            // not counted.
            if (!picture.isNull() && picture.save(QString::fromStdString(file.string()))) {
                std::printf("%s\n", file.c_str());
                ++written;
            }
        }
    }

    KV_Stop(player);
    KV_Close(player);
    KV_ReleasePlayer();
    KV_StopEngine(engine);
    KV_Destroy(engine);
    // One saved picture out of a possible 8 is enough for success.
    return written > 0 ? 0 : 1;
}
