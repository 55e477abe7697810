#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Whether the map's tile server can be reached: a TCP connection to the check
// address, made on a worker thread with a short time-out. Callers on the GUI
// thread only read the cached answer, so a slow or silent network never holds
// them up; an answer older than the cache time starts a new check.
class MapConnectivity : public QObject {
    Q_OBJECT
public:
    // `checkAddress` is a URL ("https://tile.openstreetmap.org/"); its host and
    // port (or the scheme's port) are tried.
    explicit MapConnectivity(std::string checkAddress,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                             std::chrono::milliseconds cacheFor = std::chrono::seconds(5),
                             QObject* parent = nullptr);
    ~MapConnectivity() override;
    MapConnectivity(const MapConnectivity&) = delete;
    MapConnectivity& operator=(const MapConnectivity&) = delete;

    // The last answer, or none before the first check ended; starts a check when
    // the answer is stale. Never blocks.
    std::optional<bool> Answer();
    // Online by the last answer (false before any).
    bool IsOnline() { return Answer().value_or(false); }
    // Starts a check now unless one is running.
    void Refresh();
    const std::string& CheckAddress() const { return m_address; }

    // One blocking check, as the worker makes it; false for an address that is
    // not an http or https URL with a host.
    static bool CheckNow(const std::string& address, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* stop = nullptr);

signals:
    // On the GUI thread after each check.
    void answered(bool online);

private:
    void StartLocked();
    void Run();

    const std::string m_address;
    const std::chrono::milliseconds m_timeout;
    const std::chrono::milliseconds m_cacheFor;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    bool m_requested = false;
    bool m_running = false;
    std::optional<bool> m_answer;
    std::chrono::steady_clock::time_point m_answeredAt{};
};
