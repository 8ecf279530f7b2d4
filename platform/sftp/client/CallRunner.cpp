/*
 * Runs one blocking piece of work on a worker thread while the calling thread loops. Each pass
 * delivers the closures the worker posted, pumps the Qt event loop when an application object
 * exists, and runs the watchdog. Run resets all per-call state and the idle clock before starting
 * the worker. The worker talks back only through m_posted and m_done under m_mutex, and wakes the
 * loop through m_wake. After the join, the handler's error, the abort error and the work's error
 * are raised in that order of precedence.
 */
#include "platform/sftp/client/CallRunner.h"

#include "platform/sftp/client/SftpClient.h"

#include <QCoreApplication>
#include <chrono>
#include <future>
#include <thread>

namespace platform::sftp::client {

namespace {
// How long an interrupted transfer may take to wind down cleanly before its connection is cut.
constexpr long long kSoftAbortGraceMs = 10000;
}  // namespace

CallRunner::CallRunner(std::function<void()> hardAbort) : m_hardAbort(std::move(hardAbort)) {}

long long CallRunner::NowMs() {
    using namespace std::chrono;
    // A steady clock, so changes to the wall clock move neither the idle limit nor the interrupt
    // grace period.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CallRunner::ThrowAbort(AbortReason reason, int timeoutSeconds) {
    // The unit is chosen by hand: 1 gives "1 second", 60 gives "60 seconds". Every reason other
    // than TimedOut, None included, throws the interrupt error.
    if (reason == AbortReason::TimedOut)
        throw EiphSFTP(ErrorCodes::kTimeout,
                       QStringLiteral("Timeout: the server did not answer within %1 %2")
                           .arg(timeoutSeconds)
                           .arg(timeoutSeconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
    throw EiphSFTP(ErrorCodes::kInterrupted, QStringLiteral("The operation was interrupted"));
}

void CallRunner::Run(int timeoutSeconds, bool softAbortable, const std::function<void()>& work) {
    m_running = true;
    m_timeoutSeconds = timeoutSeconds;
    m_abort = AbortReason::None;
    m_soft = softAbortable;
    m_hardAborted = false;
    m_handlerError = nullptr;
    m_done = false;
    // Starts the idle clock at the call's start, so time spent between calls does not count
    // against the limit.
    Touch();

    std::exception_ptr workError;
    // The worker uses work and workError by reference; Run joins it before either goes out of
    // scope.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            workError = std::current_exception();
        }
        // m_done is set under the lock so that the loop's check and the wait predicate see it
        // together with the notify.
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_wake.notify_all();
    });

    for (;;) {
        DeliverPosted();
        {
            std::lock_guard lock(m_mutex);
            if (m_done) break;
        }
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        DeliverPosted();
        Watchdog();
        std::unique_lock lock(m_mutex);
        // The 5 ms cap keeps window events and the watchdog running even while the worker posts
        // nothing.
        m_wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_done || !m_posted.empty(); });
    }
    worker.join();
    // Picks up closures posted between the last delivery and the worker's end, so every event
    // reaches its handler before Run returns.
    DeliverPosted();
    m_running = false;

    // A handler's exception wins over everything. After a hard abort, the work's own failure is
    // replaced by the interrupt or time-out error. Work that still ended without an error returns
    // normally.
    if (m_handlerError) std::rethrow_exception(m_handlerError);
    if (m_hardAborted && workError) ThrowAbort(m_abort.load(), m_timeoutSeconds);
    if (workError) std::rethrow_exception(workError);
}

void CallRunner::RequestInterrupt() {
    // Compare-exchange keeps the first reason, so an interrupt does not overwrite TimedOut, and
    // the grace period is stamped only once.
    if (!m_running) return;
    AbortReason expected = AbortReason::None;
    if (m_abort.compare_exchange_strong(expected, AbortReason::Interrupted)) m_interruptAtMs = NowMs();
}

void CallRunner::Touch() { m_lastActivityMs = NowMs(); }

bool CallRunner::IdleExpired() const {
    // Example: timeout 60 with the last answer 60 001 ms ago gives 60001 > 60000, so the call has
    // expired. A timeout of 0 turns the check off.
    return m_timeoutSeconds > 0 && NowMs() - m_lastActivityMs.load() > m_timeoutSeconds * 1000LL;
}

void CallRunner::ThrowIfAborted() const {
    const AbortReason reason = m_abort.load();
    if (reason != AbortReason::None) ThrowAbort(reason, m_timeoutSeconds);
    if (IdleExpired()) ThrowAbort(AbortReason::TimedOut, m_timeoutSeconds);
}

void CallRunner::Post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(fn));
    m_wake.notify_all();
}

void CallRunner::Call(std::function<void()> fn) {
    std::promise<void> ran;
    auto future = ran.get_future();
    Post([&] {
        // The worker waits for this even when the handler throws.
        struct Signal {
            std::promise<void>& promise;
            ~Signal() { promise.set_value(); }
        } signal{ran};
        fn();
    });
    future.wait();
    Touch();
}

void CallRunner::DeliverPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            // The lock is released before fn runs, so the worker can keep posting while a handler
            // works.
            if (m_posted.empty()) return;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        try {
            fn();
        } catch (...) {
            // A handler that throws ends the call with its exception.
            if (!m_handlerError) m_handlerError = std::current_exception();
            RequestInterrupt();
        }
    }
}

void CallRunner::Watchdog() {
    // Cuts at most once per call.
    if (m_hardAborted) return;
    const long long now = NowMs();
    bool cut = false;
    if (m_abort.load() == AbortReason::Interrupted)
        cut = !m_soft.load() || now - m_interruptAtMs > kSoftAbortGraceMs;
    else if (m_timeoutSeconds > 0 && now - m_lastActivityMs.load() > m_timeoutSeconds * 1000LL + 1000) {
        AbortReason expected = AbortReason::None;
        m_abort.compare_exchange_strong(expected, AbortReason::TimedOut);
        cut = true;
    }
    if (cut) {
        m_hardAborted = true;
        m_hardAbort();
    }
}

}  // namespace platform::sftp::client
