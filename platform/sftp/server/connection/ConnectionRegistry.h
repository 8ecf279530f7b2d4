#pragma once

#include "platform/sftp/server/connection/ClientConnection.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::sftp {



// The client connections of a server, each running on a thread of its own: started here,
// interrupted together, and joined as soon as they have finished.
class ConnectionRegistry {
public:
    // finished: called on a connection's thread as its last act, so that the owner can have
    // ReapFinished run soon (it must not call it there: a thread cannot join itself).
    explicit ConnectionRegistry(std::function<void()> finished) : m_finished(std::move(finished)) {}
    ~ConnectionRegistry();  // interrupts what still runs and joins it
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    // Runs the connection on a thread of its own. Raises what starting the thread raises
    // (std::system_error, std::bad_alloc); the connection is then destroyed, and with it its
    // socket.
    void Start(std::unique_ptr<ClientConnection> connection);
    void InterruptAll();
    bool AllFinished() const;
    int Running() const;
    // Joins the threads of the connections that have finished.
    void ReapFinished();

private:
    struct Slot {
        std::unique_ptr<ClientConnection> connection;
        std::thread thread;
    };
    std::function<void()> m_finished;
    mutable std::mutex m_mutex;
    std::list<Slot> m_slots;
};

}  // namespace platform::sftp
