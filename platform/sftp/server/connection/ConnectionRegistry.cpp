#include "platform/sftp/server/connection/ConnectionRegistry.h"

#include "platform/sftp/server/connection/ClientConnection.h"

namespace platform::sftp {

ConnectionRegistry::~ConnectionRegistry() {
    InterruptAll();
    std::list<Slot> all;
    {
        std::lock_guard lock(m_mutex);
        all.swap(m_slots);
    }
    for (Slot& slot : all) slot.thread.join();
}

void ConnectionRegistry::Start(std::unique_ptr<ClientConnection> connection) {
    // The slot exists before its thread does, and the lock is held until the thread is in it,
    // so ReapFinished never meets a slot whose thread is running but not yet recorded.
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots.emplace_back(Slot{std::move(connection), {}});
    ClientConnection* raw = slot.connection.get();
    try {
        slot.thread = std::thread([this, raw] {
            raw->Run();
            if (m_finished) m_finished();
        });
    } catch (...) {
        m_slots.pop_back();
        throw;
    }
}

void ConnectionRegistry::InterruptAll() {
    std::lock_guard lock(m_mutex);
    for (Slot& slot : m_slots) slot.connection->Interrupt();
}

bool ConnectionRegistry::AllFinished() const {
    std::lock_guard lock(m_mutex);
    for (const Slot& slot : m_slots) {
        if (!slot.connection->Finished()) return false;
    }
    return true;
}

int ConnectionRegistry::Running() const {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Slot& slot : m_slots) count += slot.connection->Finished() ? 0 : 1;
    return count;
}

void ConnectionRegistry::ReapFinished() {
    std::list<Slot> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            auto next = std::next(it);
            if (it->connection->Finished()) finished.splice(finished.end(), m_slots, it);
            it = next;
        }
    }
    for (Slot& slot : finished) slot.thread.join();
}

}  // namespace platform::sftp
