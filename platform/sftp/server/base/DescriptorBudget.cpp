#include "platform/sftp/server/base/DescriptorBudget.h"

#include "platform/os/OpenFileLimit.h"

#include <algorithm>
#include <utility>

namespace platform::sftp {

bool StartupLimit::Refuses(int notLoggedIn, int dice) const {
    if (notLoggedIn >= full) return true;
    if (notLoggedIn < start) return false;
    const int chance = rate + (100 - rate) * (notLoggedIn - start) / (full - start);
    return dice < chance;
}

DescriptorBudget& DescriptorBudget::Process() {
    static DescriptorBudget budget;
    return budget;
}

long DescriptorBudget::Capacity(long openFileLimit) {
    return openFileLimit - std::max(64L, openFileLimit / 16);
}

DescriptorBudget::Connection DescriptorBudget::Admit(const std::string& source, const SourceLimits& limits,
                                                     Refusal* why) {
    const long capacity = Capacity(platform::os::OpenFileLimit());
    std::lock_guard lock(m_mutex);
    Source& s = m_sources[source];
    Refusal refusal = Refusal::None;
    if (s.sessions >= limits.sessions) refusal = Refusal::SourceSessions;
    else if (s.waiting >= limits.waiting) refusal = Refusal::SourceWaiting;
    else if (m_notLoggedIn >= m_startups.full) refusal = Refusal::Startups;
    // A source with no connection waiting is never refused at random, so that one busy source
    // cannot make every other source's connection a gamble.
    else if (s.waiting > 0 && m_startups.Refuses(m_notLoggedIn, static_cast<int>(m_random() % 100)))
        refusal = Refusal::Startups;
    else if (m_held + kPerConnection > capacity) refusal = Refusal::Descriptors;
    if (why) *why = refusal;
    if (refusal != Refusal::None) {
        Forget(source);
        return {};
    }
    m_held += kPerConnection;
    ++m_notLoggedIn;
    ++s.waiting;
    ++s.sessions;
    return Connection(this, source, limits.files);
}

DescriptorBudget::Files DescriptorBudget::TakeFiles(int count) { return Take({}, count, 0); }

DescriptorBudget::Files DescriptorBudget::Take(const std::string& source, int count, int sourceShare) {
    const long capacity = Capacity(platform::os::OpenFileLimit());
    const long share = sourceShare > 0 ? sourceShare : capacity / 2;
    std::unique_lock lock(m_mutex);
    const bool fits = m_returned.wait_for(lock, kFilesWait, [&] {
        const bool withinShare = source.empty() || m_sources[source].files + count <= share;
        return withinShare && m_held + count + kPerConnection * kLoginRoom <= capacity;
    });
    if (!fits) {
        if (!source.empty()) Forget(source);
        return {};
    }
    m_held += count;
    if (!source.empty()) m_sources[source].files += count;
    return Files(this, source, count);
}

int DescriptorBudget::NotLoggedIn() const {
    std::lock_guard lock(m_mutex);
    return m_notLoggedIn;
}

void DescriptorBudget::Forget(const std::string& source) {
    const auto it = m_sources.find(source);
    if (it != m_sources.end() && it->second.waiting == 0 && it->second.sessions == 0 && it->second.files == 0)
        m_sources.erase(it);
}

void DescriptorBudget::Leave(const std::string& source, bool loggedIn) {
    std::lock_guard lock(m_mutex);
    m_held -= kPerConnection;
    Source& s = m_sources[source];
    --s.sessions;
    if (!loggedIn) {
        --m_notLoggedIn;
        --s.waiting;
    }
    Forget(source);
    m_returned.notify_all();
}

void DescriptorBudget::LogIn(const std::string& source) {
    std::lock_guard lock(m_mutex);
    --m_notLoggedIn;
    --m_sources[source].waiting;
}

void DescriptorBudget::GiveBack(const std::string& source, int count) {
    std::lock_guard lock(m_mutex);
    m_held -= count;
    if (!source.empty()) {
        m_sources[source].files -= count;
        Forget(source);
    }
    m_returned.notify_all();
}

DescriptorBudget::Connection::Connection(Connection&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_source(std::move(other.m_source)), m_fileShare(other.m_fileShare),
      m_loggedIn(other.m_loggedIn) {}

DescriptorBudget::Connection& DescriptorBudget::Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (m_budget) m_budget->Leave(m_source, m_loggedIn);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_source = std::move(other.m_source);
        m_fileShare = other.m_fileShare;
        m_loggedIn = other.m_loggedIn;
    }
    return *this;
}

DescriptorBudget::Connection::~Connection() {
    if (m_budget) m_budget->Leave(m_source, m_loggedIn);
}

void DescriptorBudget::Connection::LoggedIn() {
    if (!m_budget || m_loggedIn) return;
    m_loggedIn = true;
    m_budget->LogIn(m_source);
}

DescriptorBudget::Files DescriptorBudget::Connection::TakeFiles(int count) const {
    return m_budget ? m_budget->Take(m_source, count, m_fileShare) : Files();
}

DescriptorBudget::Files::Files(Files&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_source(std::move(other.m_source)), m_count(other.m_count) {}

DescriptorBudget::Files& DescriptorBudget::Files::operator=(Files&& other) noexcept {
    if (this != &other) {
        if (m_budget) m_budget->GiveBack(m_source, m_count);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_source = std::move(other.m_source);
        m_count = other.m_count;
    }
    return *this;
}

DescriptorBudget::Files::~Files() {
    if (m_budget) m_budget->GiveBack(m_source, m_count);
}

}  // namespace platform::sftp
