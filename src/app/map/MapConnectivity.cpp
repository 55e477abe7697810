#include "MapConnectivity.h"

#include <QMetaObject>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One non-blocking connect, waited for in short slices so that a stop request
// is seen soon.
bool ConnectWithin(const addrinfo& address, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* stop) {
    const int fd =
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        return false;
    }
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end && !(stop != nullptr && stop->load())) {
            pollfd entry{fd, POLLOUT, 0};
            const int ready = poll(&entry, 1, 100);
            if (ready > 0) {
                int error = 0;
                socklen_t length = sizeof(error);
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                break;
            }
            if (ready < 0 && errno != EINTR) {
                break;
            }
        }
    }
    close(fd);
    return connected;
}

} // namespace

MapConnectivity::MapConnectivity(std::string checkAddress, std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds cacheFor, QObject* parent)
    : QObject(parent), m_address(std::move(checkAddress)), m_timeout(timeout), m_cacheFor(cacheFor) {
    m_worker = std::thread([this] { Run(); });
}

MapConnectivity::~MapConnectivity() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

std::optional<bool> MapConnectivity::Answer() {
    std::lock_guard lock(m_mutex);
    const bool stale = !m_answer || std::chrono::steady_clock::now() - m_answeredAt >= m_cacheFor;
    if (stale) {
        StartLocked();
    }
    return m_answer;
}

void MapConnectivity::Refresh() {
    std::lock_guard lock(m_mutex);
    StartLocked();
}

void MapConnectivity::StartLocked() {
    if (!m_running && !m_requested) {
        m_requested = true;
        m_wake.notify_all();
    }
}

void MapConnectivity::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_requested; });
        if (m_stop) {
            return;
        }
        m_requested = false;
        m_running = true;
        lock.unlock();
        const bool online = CheckNow(m_address, m_timeout, &m_stop);
        lock.lock();
        m_running = false;
        if (m_stop) {
            return;
        }
        m_answer = online;
        m_answeredAt = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(
            this, [this, online] { emit answered(online); }, Qt::QueuedConnection);
    }
}

bool MapConnectivity::CheckNow(const std::string& address, std::chrono::milliseconds timeout,
                               const std::atomic<bool>* stop) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string host = url.host().toStdString();
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    bool connected = false;
    for (const addrinfo* entry = found; entry != nullptr && !connected; entry = entry->ai_next) {
        connected = ConnectWithin(*entry, timeout, stop);
    }
    freeaddrinfo(found);
    return connected;
}
