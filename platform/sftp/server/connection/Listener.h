#pragma once

#include "platform/sftp/server/base/UniqueFd.h"
#include "platform/sftp/server/base/WakeSignal.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace platform::sftp {

class ConnectionEvents;
class ConnectionRegistry;
struct ListeningPeriod;

// Takes clients in on a listening socket for one listening period, on a thread of its own: it
// admits or refuses each connection (DescriptorBudget::Admit) and starts the admitted ones in
// the registry; a waiting connection whose place Admit gives to another is interrupted. It never waits for the program: what it has to say (a refused connection) goes
// to error, which must not wait either.
class Listener {
public:
    struct Hooks {
        ConnectionEvents& events;
        ConnectionRegistry& registry;
        std::atomic<int>& lastConnectionId;
        std::function<void(int code, const QString& text)> error;
        std::function<void()> beforeFirstClient;  // run on the listener's thread; may be empty
    };

    // Raises SftpServerError when no wake signal can be made.
    Listener(UniqueFd socket, std::shared_ptr<ListeningPeriod> period, Hooks hooks);
    ~Listener();  // stops taking clients in; running connections go on
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    void Loop();
    bool AcceptOne();
    void Refused(const QString& address, const QString& reason);
    void Log(const QString& address, const QString& text);

    UniqueFd m_socket;
    std::shared_ptr<ListeningPeriod> m_period;
    Hooks m_hooks;
    WakeSignal m_wake;
    std::atomic<bool> m_stop{false};
    std::map<QString, std::chrono::steady_clock::time_point> m_lastRefusalLogged;  // listener thread only
    std::thread m_thread;
};

}  // namespace platform::sftp
