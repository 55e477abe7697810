/*
 * Test doubles and helpers for job tests: a notify window that records messages, a play list held
 * in memory, group records, and a reader of sound packets. Messages are appended under one mutex
 * and wake the waiters, so a test can block until a job on another thread has reported and then
 * read the arrivals. The play list has no lock, so its entries should be changed only while no job
 * runs.
 */
#include "JobTestSupport.h"

#include "OutsideTool.h"
#include "core/KVCtrl.h"

#include <cstring>
#include <sstream>

TestEngine::TestEngine(const std::string& sourcePath, MessageTarget* notify)
    : m_engine(std::make_unique<KVCtrl>()) {
    m_engine->SetSourcePath(sourcePath);
    m_engine->SetNotifyWindow(notify);
}

// Defined where KVCtrl is complete, since the unique_ptr member has to delete it.
TestEngine::~TestEngine() = default;

bool JobMessageTarget::post(WindowMessage message) {
    std::lock_guard lock(m_mutex);
    m_arrivals.push_back({message.id, false});
    // Both vectors grow together under the lock, so index i names the same message in each;
    // reportOf relies on this.
    m_payloads.push_back(std::move(message.payload));
    m_changed.notify_all();
    return true;
}

intptr_t JobMessageTarget::send(WindowMessage message) {
    std::lock_guard lock(m_mutex);
    m_arrivals.push_back({message.id, true});
    m_payloads.push_back(std::move(message.payload));
    m_changed.notify_all();
    return 0;
}

std::vector<JobMessageTarget::Arrival> JobMessageTarget::arrivals() const {
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

CardJobReport JobMessageTarget::reportOf(uint32_t id) const {
    std::lock_guard lock(m_mutex);
    // Searches from the newest message down. With three arrivals the body sees 2, 1 and 0; testing
    // before the decrement keeps the unsigned index from wrapping.
    for (size_t i = m_arrivals.size(); i-- > 0;) {
        if (m_arrivals[i].id == id) {
            // A payload of another type gives null rather than an exception; older messages with
            // this id are then not tried.
            const auto* report = std::any_cast<CardJobReport>(&m_payloads[i]);
            return report != nullptr ? *report : CardJobReport{};
        }
    }
    return {};
}

bool JobMessageTarget::waitForId(uint32_t id, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so a message that came earlier counts too. The
    // result is false on timeout.
    return m_changed.wait_for(lock, timeout, [&] {
        for (const Arrival& arrival : m_arrivals) {
            if (arrival.id == id) {
                return true;
            }
        }
        return false;
    });
}

bool JobMessageTarget::waitForAny(std::vector<uint32_t> ids, size_t from,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < m_arrivals.size(); ++i) {
            for (uint32_t id : ids) {
                if (m_arrivals[i].id == id) {
                    return true;
                }
            }
        }
        return false;
    });
}

bool FakeJobPlayList::GetClip(uint32_t entry, int channel, CardJobClip& clip) const {
    // Runs before the checks, so the hook is also called for a clip that is then refused.
    if (beforeGetClip) {
        beforeGetClip();
    }
    if (entry >= entries.size() || channel < 0 || channel > 1 || entries[entry].clip[channel].empty()) {
        return false;
    }
    clip.path = entries[entry].clip[channel];
    clip.frameRate = entries[entry].frameRate;
    return true;
}

void FakeJobPlayList::SetFrameCount(uint32_t entry, int channel, uint32_t frames) {
    if (entry < entries.size() && channel >= 0 && channel < 2) {
        entries[entry].frames[channel] = frames;
    }
}

bool FakeJobPlayList::ReadGpsRecords(uint32_t entry, std::vector<uint8_t>& records) {
    if (entry >= entries.size() || !entries[entry].hasGps) {
        return false;
    }
    records = entries[entry].gps;
    return true;
}

GroupJobRecord MakeGroupRecord(uint32_t lockIndex, uint32_t firstEntry, uint32_t clipCount,
                               const std::string& path, const std::string& name) {
    GroupJobRecord record{};
    record.lockMapIndex = lockIndex;
    record.firstEntryIndex = firstEntry;
    record.clipCount = clipCount;
    // Copies at most 253 characters; the elements after them keep the zero they were initialised
    // with.
    for (size_t i = 0; i < path.size() && i + 1 < 254; ++i) {
        record.outputPath[i] = static_cast<unsigned char>(path[i]);
    }
    std::strncpy(record.placemarkName, name.c_str(), sizeof record.placemarkName - 1);
    return record;
}

std::vector<std::pair<double, double>> SoundPacketTimes(const std::filesystem::path& file) {
    const auto packets = RunOutsideTool(
        "ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time -of csv=p=0 " +
        ShellQuoted(file));
    std::vector<std::pair<double, double>> times;
    // A failed run is read as empty text and gives an empty list.
    std::istringstream lines(packets.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        // A line such as "0.5,0.02" becomes the pair 0.5 and 0.02; lines without a comma are
        // skipped.
        if (comma != std::string::npos) {
            times.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
        }
    }
    return times;
}
