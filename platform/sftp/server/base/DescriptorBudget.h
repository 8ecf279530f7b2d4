#pragma once

#include "platform/sftp/server/base/SourceLimits.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace platform::sftp {

// OpenSSH's MaxStartups rule "10:30:100" for connections that have not logged in yet: the
// first `start` of them are let in; beyond that a new one is refused at random, with a chance
// that grows from `rate` percent towards 100 percent at `full`; from `full` on, every new one
// is refused.
struct StartupLimit {
    int start = 10;
    int rate = 30;
    int full = 100;
    // Whether a new connection is refused while notLoggedIn others wait; dice is 0..99.
    bool Refuses(int notLoggedIn, int dice) const;
};

// The descriptors the SFTP server holds in this process (client connections and open files of
// every server and session), kept within the process's open-file limit. A reserve of the
// limit always stays free for the program itself (its window, event loop and the threads Qt
// and the system libraries start), and open files never take the room that new logins need.
// The last part of the budget is kept for addresses that hold little: an address holding more
// than its fair share (the budget divided among the addresses that hold some), or more than a
// newcomer needs, gets no new connection or file from it, so whatever a few addresses hold, a
// scanner from another one still logs in and moves its files.
// Descriptors are per process, so there is one budget per process.
class DescriptorBudget {
public:
    static DescriptorBudget& Process();

    // Descriptors of one connection: libssh's socket and one more, before the login a copy of
    // the socket through which a stop interrupts the login, after it the connection's wake
    // signal.
    static constexpr int kPerConnection = 2;
    // Connections whose room open files always leave free, so that someone can still log in.
    static constexpr int kLoginRoom = 10;
    // The part of the budget kept for addresses that hold little: room for this many addresses
    // that each log in and open a few files, and at least a sixteenth of the budget.
    static constexpr int kReserveAddresses = 4;
    static constexpr int kNewcomerRoom = kPerConnection + 8;
    // Descriptors of open files, given back when destroyed. An empty one (false) was refused.
    class Files {
    public:
        Files() = default;
        Files(Files&& other) noexcept;
        Files& operator=(Files&& other) noexcept;
        ~Files();
        explicit operator bool() const { return m_budget != nullptr; }

    private:
        friend class DescriptorBudget;
        Files(DescriptorBudget* budget, std::string source, int count)
            : m_budget(budget), m_source(std::move(source)), m_count(count) {}
        DescriptorBudget* m_budget = nullptr;
        std::string m_source;
        int m_count = 0;
    };

    // count descriptors for open files. When they would take the room of new logins, or more
    // than the source's share, waits up to kFilesWait for other files to close, then refuses:
    // a burst of transfers that briefly exceeds the budget is served, a client that holds on is
    // not.
    static constexpr std::chrono::milliseconds kFilesWait{3000};

    // A connection's place among those waiting for their login; a connection from an address
    // that holds fewer may take it (see Admit).
    struct WaitingPlace {
        std::uint64_t order = 0;  // of admission
        std::mutex mutex;         // guards the two below
        bool displaced = false;
        std::function<void()> onDisplaced;
    };

    // A connection let in by Admit: counted as not logged in until LoggedIn(); gives its
    // share back when destroyed. An empty one (false) was refused.
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&& other) noexcept;
        Connection& operator=(Connection&& other) noexcept;
        ~Connection();
        explicit operator bool() const { return m_budget != nullptr; }
        void LoggedIn();
        // Files for this connection's sessions, within its source's share.
        Files TakeFiles(int count) const;
        // Called once, on the thread of a later Admit, when another connection takes this one's
        // place while it waits for its login (at once if that has already happened); it must
        // end the connection soon and must not wait. Never called once this object has been
        // destroyed or has logged in.
        void OnDisplaced(std::function<void()> end);

    private:
        friend class DescriptorBudget;
        Connection(DescriptorBudget* budget, std::string source, int fileShare, std::shared_ptr<WaitingPlace> place)
            : m_budget(budget), m_source(std::move(source)), m_fileShare(fileShare), m_place(std::move(place)) {}
        void Release();
        DescriptorBudget* m_budget = nullptr;
        std::string m_source;
        int m_fileShare = 0;  // SourceLimits::files
        std::shared_ptr<WaitingPlace> m_place;  // until logged in
    };

    // Why Admit refused a connection.
    enum class Refusal { None, SourceWaiting, SourceSessions, Startups, Descriptors };

    // A new client connection from source: refused when the source already holds its share of
    // connections or of connections waiting for their login, by the startup limit (whose
    // random refusal falls only on sources that already have a connection waiting), or when its
    // descriptors do not fit. why tells which.
    // When all the startup limit's places are taken, the connection takes the place of the
    // oldest waiting connection of the address that holds the most waiting ones, provided the
    // new one's address holds none, or at least two fewer (so that two addresses never take
    // places from each other in turn); that one is told through OnDisplaced, and
    // displacedSource (when given) names its address. So addresses that fill the limit cannot
    // lock out one that holds few.
    Connection Admit(const std::string& source, const SourceLimits& limits, Refusal* why,
                     std::string* displacedSource = nullptr);
    // Files outside any connection (no source share).
    Files TakeFiles(int count);

    int NotLoggedIn() const;  // connections that have not logged in

private:
    DescriptorBudget() = default;
    // What the server may hold under an open-file limit; the rest is the program's reserve.
    static long Capacity(long openFileLimit);
    // The part of the budget kept for addresses that hold little.
    static long Reserve(long capacity);
    // What one source address holds.
    struct Source {
        std::list<std::shared_ptr<WaitingPlace>> waiting;  // not logged in yet, oldest first
        int sessions = 0;
        int files = 0;
        long Held() const { return long(kPerConnection) * sessions + files; }
    };
    // Whether count more descriptors fit for source (null: outside any connection), leaving
    // keepFree of the budget besides; with m_mutex held.
    bool Fits(const Source* source, int count, long keepFree, long capacity) const;
    // The waiting place a connection from a source holding `waiting` ones may take when the
    // startup limit is full; null when none. With m_mutex held.
    std::shared_ptr<WaitingPlace> Displace(std::size_t waiting, std::string* displacedSource);
    Files Take(const std::string& source, int count, int sourceShare);
    void Leave(const std::string& source, const std::shared_ptr<WaitingPlace>& place);
    void LogIn(const std::string& source, const std::shared_ptr<WaitingPlace>& place);
    // Takes place out of the source's waiting ones; false when it is no longer there.
    bool Unwait(Source& source, const std::shared_ptr<WaitingPlace>& place);  // with m_mutex held
    void GiveBack(const std::string& source, int count);
    void Forget(const std::string& source);  // with m_mutex held

    mutable std::mutex m_mutex;
    std::map<std::string, Source> m_sources;
    std::condition_variable m_returned;
    StartupLimit m_startups;
    std::minstd_rand m_random{std::random_device{}()};
    int m_held = 0;
    int m_notLoggedIn = 0;
    std::uint64_t m_admitted = 0;  // connections admitted so far
};

}  // namespace platform::sftp
