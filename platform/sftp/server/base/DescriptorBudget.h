#pragma once

#include "platform/sftp/server/base/SourceLimits.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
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

    private:
        friend class DescriptorBudget;
        Connection(DescriptorBudget* budget, std::string source, int fileShare)
            : m_budget(budget), m_source(std::move(source)), m_fileShare(fileShare) {}
        DescriptorBudget* m_budget = nullptr;
        std::string m_source;
        int m_fileShare = 0;  // SourceLimits::files
        bool m_loggedIn = false;
    };

    // Why Admit refused a connection.
    enum class Refusal { None, SourceWaiting, SourceSessions, Startups, Descriptors };

    // A new client connection from source: refused when the source already holds its share of
    // connections or of connections waiting for their login, by the startup limit (whose
    // random refusal falls only on sources that already have a connection waiting), or when its
    // descriptors do not fit. why tells which.
    Connection Admit(const std::string& source, const SourceLimits& limits, Refusal* why);
    // Files outside any connection (no source share).
    Files TakeFiles(int count);

    int NotLoggedIn() const;  // connections that have not logged in

private:
    DescriptorBudget() = default;
    // What the server may hold under an open-file limit; the rest is the program's reserve.
    static long Capacity(long openFileLimit);
    // What one source address holds.
    struct Source {
        int waiting = 0;
        int sessions = 0;
        int files = 0;
    };
    Files Take(const std::string& source, int count, int sourceShare);
    void Leave(const std::string& source, bool loggedIn);
    void LogIn(const std::string& source);
    void GiveBack(const std::string& source, int count);
    void Forget(const std::string& source);  // with m_mutex held

    mutable std::mutex m_mutex;
    std::map<std::string, Source> m_sources;
    std::condition_variable m_returned;
    StartupLimit m_startups;
    std::minstd_rand m_random{std::random_device{}()};
    int m_held = 0;
    int m_notLoggedIn = 0;
};

}  // namespace platform::sftp
