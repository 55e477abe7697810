#pragma once

#include "CardJobPlayList.h"
#include "CardJobReport.h"
#include "GroupJobRecord.h"
#include "MessageTarget.h"

#include <any>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A notify window that tells posted from sent messages.
class JobMessageTarget : public MessageTarget {
public:
    struct Arrival {
        uint32_t id;
        bool sent;
        bool operator==(const Arrival&) const = default;
    };

    bool post(WindowMessage message) override;
    intptr_t send(WindowMessage message) override;

    std::vector<Arrival> arrivals() const;
    // The job report that the last message with this id carried (an empty one
    // when it carried none).
    CardJobReport reportOf(uint32_t id) const;
    bool waitForId(uint32_t id, std::chrono::milliseconds timeout) const;
    // Waits for one of `ids` among the messages from index `from` on.
    bool waitForAny(std::vector<uint32_t> ids, size_t from, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Arrival> m_arrivals;
    std::vector<std::any> m_payloads;
};

// A play list of card clips: per entry, each channel's clip name (empty = none).
class FakeJobPlayList : public CardJobPlayList {
public:
    struct Entry {
        std::string clip[2];
        uint8_t frameRate = 30;
        uint32_t frames[2] = {0, 0};
        bool hasGps = true;
        std::vector<uint8_t> gps;
    };
    std::vector<Entry> entries;
    bool firstPlayer = true;
    // Called on the job's thread before each clip is handed out.
    std::function<void()> beforeGetClip;

    uint32_t EntryCount() const override { return static_cast<uint32_t>(entries.size()); }
    bool GetClip(uint32_t entry, int channel, CardJobClip& clip) const override;
    void SetFrameCount(uint32_t entry, int channel, uint32_t frames) override;
    bool HasFirstPlayer() const override { return firstPlayer; }
    bool ReadGpsRecords(uint32_t entry, std::vector<uint8_t>& records) override;
};

class KVCtrl;

// An engine object with a source path and a notify window. Kept apart from the
// recorder records, whose names clash with the engine's frame descriptor.
class TestEngine {
public:
    TestEngine(const std::string& sourcePath, MessageTarget* notify);
    ~TestEngine();
    KVCtrl* get() const { return m_engine.get(); }

private:
    std::unique_ptr<KVCtrl> m_engine;
};

GroupJobRecord MakeGroupRecord(uint32_t lockIndex, uint32_t firstEntry, uint32_t clipCount,
                               const std::string& path = "F2024-05-17-10-30-00",
                               const std::string& name = "");

// Start and length in seconds of each sound packet of a file, as ffprobe reads them;
// empty when ffprobe fails.
std::vector<std::pair<double, double>> SoundPacketTimes(const std::filesystem::path& file);
