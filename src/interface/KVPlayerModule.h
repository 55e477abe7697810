#pragma once

#include "KVPlayerInterface.h"

#include <array>
#include <memory>
#include <mutex>

class PlayCtrlManager;
class PlayManagerJobList;

// The player interface's module-wide objects. KV_InitPlayer sets them and
// KV_ReleasePlayer clears them, on the user interface's thread; the card
// reader's watch thread reads the current engine under the lock, so an engine
// is never used after it stopped being current.
struct KVPlayerModule {
    std::mutex lock;
    KVEngine* engine = nullptr; // the current engine object
    PlayCtrlManager* manager = nullptr;
    std::array<MediaPlayCtrl*, 2> players{nullptr, nullptr}; // by channel; [0] is the first player
    std::unique_ptr<PlayManagerJobList> jobList;             // what the engine's card jobs read
};

KVPlayerModule& PlayerModule();
