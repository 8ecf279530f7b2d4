/*
 * Counts the descriptors the SFTP server holds, under one process-wide mutex. Admit charges
 * kPerConnection and counts the connection as not logged in; TakeFiles charges open files. The
 * Connection and Files handles give their share back when destroyed or overwritten by a move, and
 * each return wakes TakeFiles callers waiting for room.
 */
#include "platform/sftp/server/DescriptorBudget.h"

#include "platform/os/OpenFileLimit.h"

#include <algorithm>
#include <utility>

namespace platform::sftp {

bool StartupLimit::Refuses(int notLoggedIn, int dice) const {
    if (notLoggedIn >= full) return true;
    if (notLoggedIn < start) return false;
    // Integer arithmetic with the defaults 10:30:100 and 55 waiting gives 30 + 70 * 45 / 90 = 65,
    // so dice 0..64 refuse. The early returns keep full - start from being zero.
    const int chance = rate + (100 - rate) * (notLoggedIn - start) / (full - start);
    return dice < chance;
}

DescriptorBudget& DescriptorBudget::Process() {
    static DescriptorBudget budget;
    return budget;
}

long DescriptorBudget::Capacity(long openFileLimit) {
    // The reserve is the larger of 64 and a sixteenth: a limit of 1024 leaves 960, and 4096 leaves
    // 3840.
    return openFileLimit - std::max(64L, openFileLimit / 16);
}

DescriptorBudget::Connection DescriptorBudget::Admit() {
    const long capacity = Capacity(platform::os::OpenFileLimit());
    std::lock_guard lock(m_mutex);
    if (m_startups.Refuses(m_notLoggedIn, static_cast<int>(m_random() % 100))) return {};
    if (m_held + kPerConnection > capacity) return {};
    m_held += kPerConnection;
    ++m_notLoggedIn;
    return Connection(this);
}

DescriptorBudget::Files DescriptorBudget::TakeFiles(int count) {
    const long capacity = Capacity(platform::os::OpenFileLimit());
    std::unique_lock lock(m_mutex);
    // Leave and GiveBack wake this wait. Unlike Admit, files must also leave kLoginRoom
    // connections' worth (30 descriptors) free.
    const bool fits = m_returned.wait_for(lock, kFilesWait, [&] {
        return m_held + count + kPerConnection * kLoginRoom <= capacity;
    });
    if (!fits) return {};
    m_held += count;
    return Files(this, count);
}

int DescriptorBudget::NotLoggedIn() const {
    std::lock_guard lock(m_mutex);
    return m_notLoggedIn;
}

void DescriptorBudget::Leave(bool loggedIn) {
    std::lock_guard lock(m_mutex);
    m_held -= kPerConnection;
    // A logged-in connection was already taken off m_notLoggedIn by LogIn.
    if (!loggedIn) --m_notLoggedIn;
    m_returned.notify_all();
}

void DescriptorBudget::LogIn() {
    std::lock_guard lock(m_mutex);
    --m_notLoggedIn;
}

void DescriptorBudget::GiveBack(int count) {
    std::lock_guard lock(m_mutex);
    m_held -= count;
    m_returned.notify_all();
}

DescriptorBudget::Connection::Connection(Connection&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_loggedIn(other.m_loggedIn) {}

DescriptorBudget::Connection& DescriptorBudget::Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (m_budget) m_budget->Leave(m_loggedIn);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_loggedIn = other.m_loggedIn;
    }
    return *this;
}

DescriptorBudget::Connection::~Connection() {
    if (m_budget) m_budget->Leave(m_loggedIn);
}

void DescriptorBudget::Connection::LoggedIn() {
    // Empty handles and repeat calls do nothing, so each admission lowers m_notLoggedIn at most
    // once.
    if (!m_budget || m_loggedIn) return;
    m_loggedIn = true;
    m_budget->LogIn();
}

DescriptorBudget::Files::Files(Files&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_count(other.m_count) {}

DescriptorBudget::Files& DescriptorBudget::Files::operator=(Files&& other) noexcept {
    if (this != &other) {
        if (m_budget) m_budget->GiveBack(m_count);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_count = other.m_count;
    }
    return *this;
}

DescriptorBudget::Files::~Files() {
    if (m_budget) m_budget->GiveBack(m_count);
}

}  // namespace platform::sftp
