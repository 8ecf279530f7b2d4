#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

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

    // Descriptors of one connection: its socket, libssh's own copy of it and its wake signal.
    static constexpr int kPerConnection = 3;
    // Connections whose room open files always leave free, so that someone can still log in.
    static constexpr int kLoginRoom = 10;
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

    private:
        friend class DescriptorBudget;
        explicit Connection(DescriptorBudget* budget) : m_budget(budget) {}
        DescriptorBudget* m_budget = nullptr;
        bool m_loggedIn = false;
    };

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
        Files(DescriptorBudget* budget, int count) : m_budget(budget), m_count(count) {}
        DescriptorBudget* m_budget = nullptr;
        int m_count = 0;
    };

    // A new client connection: refused by the startup limit, or when its descriptors do not fit.
    Connection Admit();
    // count descriptors for open files. When they would take the room of new logins, waits
    // up to kFilesWait for files of other sessions to close, then refuses: a burst of
    // transfers that briefly exceeds the budget is served, a client that holds on is not.
    static constexpr std::chrono::milliseconds kFilesWait{3000};
    Files TakeFiles(int count);

    int NotLoggedIn() const;  // connections that have not logged in

private:
    DescriptorBudget() = default;
    // What the server may hold under an open-file limit; the rest is the program's reserve.
    static long Capacity(long openFileLimit);
    void Leave(bool loggedIn);
    void LogIn();
    void GiveBack(int count);

    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    StartupLimit m_startups;
    std::minstd_rand m_random{std::random_device{}()};
    int m_held = 0;
    int m_notLoggedIn = 0;
};

}  // namespace platform::sftp
