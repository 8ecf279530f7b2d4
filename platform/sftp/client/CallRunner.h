#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace platform::sftp::client {

// Runs one blocking call of the component on a worker thread while the calling thread keeps
// processing window messages and delivers the events the worker posts. It also keeps the
// call's clocks: Interrupt requests and the idle time limit. A call stuck inside the SSH
// library (which has no way to be told to stop) is ended by the hard-abort function, which
// breaks the connection under it.
class CallRunner {
public:
    enum class AbortReason { None, Interrupted, TimedOut };

    explicit CallRunner(std::function<void()> hardAbort);

    // ---- calling thread
    // Runs work to its end; rethrows what work threw, or what an event handler threw (the
    // handler's exception wins and aborts the work). A call ended by the hard abort throws the
    // component's interrupt or time-out error.
    // softAbortable: the work checks Abort() itself (an interrupt gets a grace period before
    // the connection is cut); otherwise an interrupt cuts the connection at once.
    void Run(int timeoutSeconds, bool softAbortable, const std::function<void()>& work);
    bool Running() const { return m_running; }
    // Whether the last call ended by cutting the connection.
    bool LastCallCut() const { return m_hardAborted; }
    void RequestInterrupt();

    // ---- worker thread
    void Touch();  // the server answered: restarts the idle clock
    AbortReason Abort() const { return m_abort.load(); }
    bool IdleExpired() const;
    // Throws the interrupt or time-out error when the call should end.
    void ThrowIfAborted() const;
    // Runs fn on the calling thread; Post does not wait, Call waits until fn has run.
    void Post(std::function<void()> fn);
    void Call(std::function<void()> fn);
    int TimeoutSeconds() const { return m_timeoutSeconds; }

    // Throws the component's error for an abort reason.
    [[noreturn]] static void ThrowAbort(AbortReason reason, int timeoutSeconds);

private:
    void DeliverPosted();
    void Watchdog();
    static long long NowMs();

    std::function<void()> m_hardAbort;
    bool m_running = false;
    int m_timeoutSeconds = 0;
    std::atomic<AbortReason> m_abort{AbortReason::None};
    std::atomic<long long> m_lastActivityMs{0};
    std::atomic<bool> m_soft{false};
    long long m_interruptAtMs = 0;
    bool m_hardAborted = false;
    std::exception_ptr m_handlerError;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_posted;
    bool m_done = false;
};

}  // namespace platform::sftp::client
