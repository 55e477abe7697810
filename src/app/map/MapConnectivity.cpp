#include "MapConnectivity.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The host's addresses as text (numeric forms connect without a lookup).
std::vector<QString> ResolvedAddresses(const std::string& host, quint16 port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<QString> addresses;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return addresses;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
            0) {
            addresses.push_back(QString::fromLatin1(text));
        }
    }
    freeaddrinfo(found);
    return addresses;
}

// A service answers at the address: the TLS handshake completes, or a plain
// request gets an HTTP status line back. A port that only accepts connections
// is not enough.
bool ServiceAnswers(const QString& ip, const QString& host, quint16 port, bool secure, Clock::time_point end,
                    const std::function<bool()>& stopped) {
    if (secure) {
        QSslSocket socket;
        socket.connectToHostEncrypted(ip, port, host);
        return socket.waitForEncrypted(RemainingMs(end));
    }
    QTcpSocket socket;
    socket.connectToHost(ip, port);
    if (!socket.waitForConnected(RemainingMs(end)) || stopped()) {
        return false;
    }
    socket.write("HEAD / HTTP/1.0\r\nHost: " + host.toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (reply.size() < 5 && !stopped() && RemainingMs(end) > 0 &&
           socket.waitForReadyRead(RemainingMs(end))) {
        reply += socket.readAll();
    }
    return reply.startsWith("HTTP/");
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
    const bool secure = scheme == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() || (!secure && scheme != QLatin1String("http"))) {
        return false;
    }
    const auto port = static_cast<quint16>(url.port(secure ? 443 : 80));
    const Clock::time_point end = Clock::now() + timeout;
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    // The name is resolved here, on this thread, so that no lookup of Qt's
    // own thread pool outlives the check.
    const std::string host = url.host(QUrl::FullyEncoded).toStdString();
    for (const QString& ip : ResolvedAddresses(host, port)) {
        if (stopped() || RemainingMs(end) == 0) {
            return false;
        }
        if (ServiceAnswers(ip, url.host(), port, secure, end, stopped)) {
            return true;
        }
    }
    return false;
}
