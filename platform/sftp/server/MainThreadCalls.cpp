/*
 * Worker threads queue a pointer to a Pending entry on their own stack and block until the owning
 * thread has run it and set done. Only the call that finds the queue empty posts
 * RunPendingFromEventLoop, whose drain loop picks up later arrivals. RunUntil drains the queue
 * directly in a polling loop.
 */
#include "platform/sftp/server/MainThreadCalls.h"

#include <QThread>
#include <chrono>

namespace platform::sftp {

void MainThreadCalls::Call(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    Pending pending{&fn};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&pending);
    if (m_queue.size() == 1) QMetaObject::invokeMethod(this, "RunPendingFromEventLoop", Qt::QueuedConnection);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return pending.done; });
}

std::exception_ptr MainThreadCalls::RunPending() {
    std::exception_ptr first;
    std::unique_lock lock(m_mutex);
    // A handler that opens a nested event loop must not start the next event inside it.
    if (m_running) return first;
    m_running = true;
    while (!m_queue.empty()) {
        Pending* pending = m_queue.front();
        lock.unlock();
        try {
            (*pending->fn)();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
        lock.lock();
        // The entry stays at the front while its function runs, so a Call arriving meanwhile sees
        // more than one entry and posts no second drain.
        m_queue.pop_front();
        pending->done = true;
        m_changed.notify_all();
    }
    m_running = false;
    return first;
}

void MainThreadCalls::RunPendingFromEventLoop() {
    if (std::exception_ptr error = RunPending()) std::rethrow_exception(error);
}

bool MainThreadCalls::InsideCall() {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void MainThreadCalls::RunUntil(const std::function<bool()>& done) {
    for (;;) {
        RunPending();
        if (done()) return;
        std::unique_lock lock(m_mutex);
        // Wakes at the latest after 20 ms to recheck done.
        m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return !m_queue.empty() && !m_running; });
    }
}

}  // namespace platform::sftp
