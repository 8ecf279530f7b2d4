/*
 * Keeps one process-wide ledger, guarded by m_mutex, of the descriptors the server holds: a total,
 * a count of connections not yet logged in, and per source address its sessions, files and waiting
 * places. Admit records a connection and hands out a Connection that gives the share back when
 * destroyed. LoggedIn takes the connection off the waiting list. TakeFiles hands out Files, and
 * Take waits on m_returned, which Leave and GiveBack notify. When the startup limit is full, Admit
 * can take a waiting place from the heaviest address and signal that connection outside m_mutex,
 * under the place's own mutex. An address's entry is erased once it holds nothing.
 */
#include "platform/sftp/server/base/DescriptorBudget.h"

#include "platform/os/OpenFileLimit.h"

#include <algorithm>
#include <utility>

namespace platform::sftp {

bool StartupLimit::Refuses(int notLoggedIn, int dice) const {
    if (notLoggedIn >= full) return true;
    if (notLoggedIn < start) return false;
    // With the defaults 10:30:100 and 55 waiting, chance = 30 + 70*45/90 = 65, so dice 0..64
    // refuse; integer division truncates.
    const int chance = rate + (100 - rate) * (notLoggedIn - start) / (full - start);
    return dice < chance;
}

DescriptorBudget& DescriptorBudget::Process() {
    // A function-local static is created on first use, and its initialization is thread-safe.
    static DescriptorBudget budget;
    return budget;
}

long DescriptorBudget::Capacity(long openFileLimit) {
    // A limit of 1024 gives 1024 - 64 = 960; a limit of 65536 gives 65536 - 4096 = 61440.
    return openFileLimit - std::max(64L, openFileLimit / 16);
}

long DescriptorBudget::Reserve(long capacity) {
    // At least 4 * 10 = 40; a capacity of 960 gives 60, and 61440 gives 3840.
    return std::max(long(kReserveAddresses) * kNewcomerRoom, capacity / 16);
}

bool DescriptorBudget::Fits(const Source* source, int count, long keepFree, long capacity) const {
    // keepFree is room that must stay unused; Take passes 2 * 10 = 20 for logins.
    if (m_held + count + keepFree > capacity) return false;
    const long reserve = Reserve(capacity);
    if (m_held + count + keepFree <= capacity - reserve) return true;
    // Taken from the reserve: only by an address that stays below its fair share and within
    // its part of the reserve. m_sources holds exactly the addresses that hold some, the
    // asking one included.
    if (!source) return false;
    // With a capacity of 960 and 3 addresses, the fair share is 320 and the reserve is 60, so
    // min(320, 15) lets this address reach at most 15 descriptors. For Admit, Held does not yet
    // count the new session.
    const long fairShare = capacity / long(std::max<std::size_t>(m_sources.size(), 1));
    return source->Held() + count <= std::min(fairShare, reserve / kReserveAddresses);
}

std::shared_ptr<DescriptorBudget::WaitingPlace> DescriptorBudget::Displace(std::size_t waiting,
                                                                           std::string* displacedSource) {
    Source* heaviest = nullptr;
    const std::string* heaviestName = nullptr;
    // Map order is by address, and order values are unique, so the choice is deterministic.
    for (auto& [name, s] : m_sources) {
        if (s.waiting.empty()) continue;
        // The most waiting connections; among equals, the one whose oldest has waited longest.
        if (!heaviest || s.waiting.size() > heaviest->waiting.size() ||
            (s.waiting.size() == heaviest->waiting.size() && s.waiting.front()->order < heaviest->waiting.front()->order)) {
            heaviest = &s;
            heaviestName = &name;
        }
    }
    // An address with no waiting connection may take from any heaviest one; otherwise the heaviest
    // needs at least two more. With 3 waiting, a heaviest address with 4 is refused, and one with
    // 5 gives up its place.
    if (!heaviest || (waiting > 0 && waiting + 2 > heaviest->waiting.size())) return nullptr;
    std::shared_ptr<WaitingPlace> place = std::move(heaviest->waiting.front());
    heaviest->waiting.pop_front();
    // The displaced connection no longer counts as waiting, but its session and descriptors stay
    // counted until it is released; Admit's increment for the new one keeps the total at full.
    --m_notLoggedIn;
    if (displacedSource) *displacedSource = *heaviestName;
    return place;
}

DescriptorBudget::Connection DescriptorBudget::Admit(const std::string& source, const SourceLimits& limits,
                                                     Refusal* why, std::string* displacedSource) {
    // Read from the current limit on every call.
    const long capacity = Capacity(platform::os::OpenFileLimit());
    std::shared_ptr<WaitingPlace> displaced;
    Connection admitted;
    Refusal refusal = Refusal::None;
    {
        std::lock_guard lock(m_mutex);
        // operator[] may create an entry; the refused path's Forget erases it again if it holds
        // nothing.
        Source& s = m_sources[source];
        const int waiting = int(s.waiting.size());
        // The order of these checks decides which Refusal is reported.
        if (s.sessions >= limits.sessions) refusal = Refusal::SourceSessions;
        else if (waiting >= limits.waiting) refusal = Refusal::SourceWaiting;
        else if (!Fits(&s, kPerConnection, 0, capacity)) refusal = Refusal::Descriptors;
        else if (m_notLoggedIn >= m_startups.full) {
            displaced = Displace(s.waiting.size(), displacedSource);
            if (!displaced) refusal = Refusal::Startups;
        }
        // A source with no connection waiting is never refused at random, so that one busy
        // source cannot make every other source's connection a gamble.
        else if (waiting > 0 && m_startups.Refuses(m_notLoggedIn, static_cast<int>(m_random() % 100)))
            refusal = Refusal::Startups;
        if (refusal != Refusal::None) {
            Forget(source);
        } else {
            auto place = std::make_shared<WaitingPlace>();
            // Strictly increasing, for Displace's tie-break.
            place->order = ++m_admitted;
            s.waiting.push_back(place);
            m_held += kPerConnection;
            ++m_notLoggedIn;
            ++s.sessions;
            admitted = Connection(this, source, limits.files, std::move(place));
        }
    }
    // Written on every call, None included.
    if (why) *why = refusal;
    // Outside m_mutex: ending the displaced connection calls into it.
    if (displaced) {
        std::lock_guard lock(displaced->mutex);
        displaced->displaced = true;
        // exchange makes the call run at most once, and it runs under the place's mutex, so
        // Release and LoggedIn wait for it to return.
        if (displaced->onDisplaced) std::exchange(displaced->onDisplaced, nullptr)();
    }
    return admitted;
}

DescriptorBudget::Files DescriptorBudget::TakeFiles(int count) { return Take({}, count, 0); }

DescriptorBudget::Files DescriptorBudget::Take(const std::string& source, int count, int sourceShare) {
    const long capacity = Capacity(platform::os::OpenFileLimit());
    // A share of 0 falls back to half the capacity, as SourceLimits::files describes.
    const long share = sourceShare > 0 ? sourceShare : capacity / 2;
    std::unique_lock lock(m_mutex);
    // The predicate is re-evaluated under the lock after each notify and once more at the timeout.
    // m_sources[source] may create an entry, which Forget removes on refusal.
    const bool fits = m_returned.wait_for(lock, kFilesWait, [&] {
        const Source* s = source.empty() ? nullptr : &m_sources[source];
        return (!s || s->files + count <= share) && Fits(s, count, long(kPerConnection) * kLoginRoom, capacity);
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
    if (it != m_sources.end() && it->second.waiting.empty() && it->second.sessions == 0 && it->second.files == 0)
        m_sources.erase(it);
}

bool DescriptorBudget::Unwait(Source& source, const std::shared_ptr<WaitingPlace>& place) {
    const auto it = std::find(source.waiting.begin(), source.waiting.end(), place);
    // Displace already removed the place and decremented m_notLoggedIn, so there is no second
    // decrement.
    if (it == source.waiting.end()) return false;  // displaced
    source.waiting.erase(it);
    --m_notLoggedIn;
    return true;
}

void DescriptorBudget::Leave(const std::string& source, const std::shared_ptr<WaitingPlace>& place) {
    std::lock_guard lock(m_mutex);
    m_held -= kPerConnection;
    Source& s = m_sources[source];
    --s.sessions;
    if (place) Unwait(s, place);
    Forget(source);
    // Wakes waiters in Take, since room was given back.
    m_returned.notify_all();
}

void DescriptorBudget::LogIn(const std::string& source, const std::shared_ptr<WaitingPlace>& place) {
    std::lock_guard lock(m_mutex);
    // Descriptors stay counted; only the waiting count drops.
    Unwait(m_sources[source], place);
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
      m_place(std::move(other.m_place)) {}

DescriptorBudget::Connection& DescriptorBudget::Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The object's own share is given back before it takes over the other's.
        Release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_source = std::move(other.m_source);
        m_fileShare = other.m_fileShare;
        m_place = std::move(other.m_place);
    }
    return *this;
}

DescriptorBudget::Connection::~Connection() { Release(); }

// Silences the displacement call first (waiting for one in progress), then gives the share back.
void DescriptorBudget::Connection::Release() {
    if (m_place) {
        std::lock_guard lock(m_place->mutex);
        // After this, a later Admit can no longer call into a destroyed object; if the call is
        // running, this lock waits for it.
        m_place->onDisplaced = nullptr;
    }
    if (m_budget) m_budget->Leave(m_source, m_place);
    m_budget = nullptr;
    m_place.reset();
}

void DescriptorBudget::Connection::LoggedIn() {
    // Called again, or on an empty or refused Connection, it does nothing.
    if (!m_budget || !m_place) return;
    {
        std::lock_guard lock(m_place->mutex);
        m_place->onDisplaced = nullptr;
    }
    m_budget->LogIn(m_source, m_place);
    m_place.reset();
}

void DescriptorBudget::Connection::OnDisplaced(std::function<void()> end) {
    if (!m_place) return;
    std::lock_guard lock(m_place->mutex);
    // Already displaced: end runs at once, on the caller's thread, under the place's mutex.
    if (m_place->displaced) end();
    else m_place->onDisplaced = std::move(end);
}

DescriptorBudget::Files DescriptorBudget::Connection::TakeFiles(int count) const {
    // An empty Connection yields an empty Files.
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
