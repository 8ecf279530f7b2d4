#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace platform::sftp {

// Runs functions from worker threads on the thread that owns this object, one at a time, in
// the order they arrive; the worker waits until its function has returned.
class MainThreadCalls : public QObject {
    Q_OBJECT
public:
    explicit MainThreadCalls(QObject* parent = nullptr) : QObject(parent) {}

    // Runs fn on the owning thread and returns when it has run. A call from the owning thread
    // runs at once. An exception from fn reaches the owning thread's event handling, not the
    // worker.
    void Call(const std::function<void()>& fn);

    // On the owning thread: runs pending calls until done() is true, waiting between them.
    // Exceptions of the calls run here are swallowed (they would interrupt the wait).
    void RunUntil(const std::function<bool()>& done);

    // On the owning thread: whether an event handler is running further up the stack (this
    // call comes from a nested event loop it opened).
    bool InsideCall();

private:
    struct Pending {
        const std::function<void()>* fn;
        bool done = false;
    };

    // Runs every pending call; returns the first exception a call raised.
    std::exception_ptr RunPending();
    Q_INVOKABLE void RunPendingFromEventLoop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending*> m_queue;
    bool m_running = false;
};

}  // namespace platform::sftp
