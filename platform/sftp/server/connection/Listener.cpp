#include "platform/sftp/server/connection/Listener.h"

#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/server/base/SftpServerError.h"
#include "platform/sftp/server/connection/ClientConnection.h"
#include "platform/sftp/server/connection/ConnectionRegistry.h"
#include "platform/sftp/server/connection/ListenSocket.h"
#include "platform/sftp/server/connection/ListeningPeriod.h"

#include <cerrno>
#include <poll.h>

namespace platform::sftp {

namespace {

// How long the listener waits after accepting failed for lack of descriptors.
constexpr int kAcceptBackOffMs = 100;

}  // namespace

Listener::Listener(UniqueFd socket, std::shared_ptr<ListeningPeriod> period, Hooks hooks)
    : m_socket(std::move(socket)), m_period(std::move(period)), m_hooks(std::move(hooks)) {
    if (!m_wake.Valid()) throw SftpServerError(QStringLiteral("Cannot start listening: out of resources"), errno);
    m_thread = std::thread([this] {
        if (m_hooks.beforeFirstClient) m_hooks.beforeFirstClient();
        Loop();
    });
}

Listener::~Listener() {
    m_stop = true;
    m_wake.Notify();
    m_thread.join();
}

void Listener::Loop() {
    pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_wake.Fd(), POLLIN, 0}};
    bool backOff = false;
    while (!m_stop) {
        // A connection that could not be accepted for lack of descriptors stays queued and the
        // socket stays ready: wait a moment before trying again instead of spinning on it.
        fds[0].revents = 0;
        const int ready = backOff ? ::poll(fds + 1, 1, kAcceptBackOffMs) : ::poll(fds, 2, 1000);
        if (m_stop) break;
        backOff = ready > 0 && (fds[0].revents & POLLIN) && !AcceptOne();
    }
}

// Accepts one waiting connection and starts it, or closes it at once when the budget refuses it
// or no thread can be started for it; false when accepting failed for lack of resources.
bool Listener::AcceptOne() {
    AcceptedClient client = AcceptClient(m_socket.Get());
    if (!client.fd.Valid()) {
        return client.error != EMFILE && client.error != ENFILE && client.error != ENOBUFS && client.error != ENOMEM;
    }
    const SourceLimits& limits = m_period->sourceLimits;
    DescriptorBudget::Refusal why = DescriptorBudget::Refusal::None;
    std::string displaced;
    DescriptorBudget::Connection admitted =
        DescriptorBudget::Process().Admit(client.address.toStdString(), limits, &why, &displaced);
    if (!displaced.empty()) {
        Log(QString::fromStdString(displaced),
            QStringLiteral("Connection from %1 closed before its login: all places for connections waiting for their "
                           "login are taken and this address held the most; one from %2 took its place")
                .arg(QString::fromStdString(displaced), client.address));
    }
    if (!admitted) {
        if (why == DescriptorBudget::Refusal::SourceWaiting)
            Refused(client.address, QStringLiteral("%1 connections of this address are waiting for their login").arg(limits.waiting));
        else if (why == DescriptorBudget::Refusal::SourceSessions)
            Refused(client.address, QStringLiteral("this address holds %1 connections").arg(limits.sessions));
        return true;
    }
    m_hooks.registry.ReapFinished();
    const int id = ++m_hooks.lastConnectionId;
    try {
        m_hooks.registry.Start(std::make_unique<ClientConnection>(m_period, m_hooks.events, std::move(client.fd),
                                                                  client.address, client.port, id, std::move(admitted)));
    } catch (const std::exception& e) {
        // The connection (and with it its socket) is gone again; the program goes on.
        Refused(client.address, QStringLiteral("no session can be started (%1)").arg(QString::fromLocal8Bit(e.what())));
    }
    return true;
}

// Logs a refused connection, once a minute per address: a client that keeps connecting must not
// flood the log.
void Listener::Refused(const QString& address, const QString& reason) {
    Log(address, QStringLiteral("Connection from %1 refused: %2").arg(address, reason));
}

// Logs what the listener did to a connection of address, once a minute per address.
void Listener::Log(const QString& address, const QString& text) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_lastRefusalLogged.begin(); it != m_lastRefusalLogged.end();)
        it = now - it->second >= std::chrono::minutes(1) ? m_lastRefusalLogged.erase(it) : std::next(it);
    if (!m_lastRefusalLogged.emplace(address, now).second) return;
    if (m_hooks.error)
        m_hooks.error(ECONNREFUSED, text + QStringLiteral(" (further refusals of this address are not logged for a minute)"));
}

}  // namespace platform::sftp
