#include "MapConnectivity.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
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
    // A service answers: the TLS handshake completes, or a plain request gets
    // an HTTP status line back. A port that only accepts connections is not enough.
    if (secure) {
        QSslSocket socket;
        socket.connectToHostEncrypted(url.host(), port);
        return socket.waitForEncrypted(RemainingMs(end));
    }
    QTcpSocket socket;
    socket.connectToHost(url.host(), port);
    if (!socket.waitForConnected(RemainingMs(end)) || stopped()) {
        return false;
    }
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    socket.write("HEAD / HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (reply.size() < 5 && !stopped() && RemainingMs(end) > 0 &&
           socket.waitForReadyRead(RemainingMs(end))) {
        reply += socket.readAll();
    }
    return reply.startsWith("HTTP/");
}
