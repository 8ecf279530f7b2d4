#include "platform/sftp/server/files/RequestWorker.h"

#include "platform/sftp/server/base/WakeSignal.h"

namespace platform::sftp {

namespace {

// Requests waiting to be answered, by size: beyond this the session leaves further requests
// with the client (its window closes) instead of holding them in memory.
constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;
// Replies waiting to be sent, by size: the worker pauses beyond this until they are collected.
constexpr std::size_t kMaxDoneBytes = 512 * 1024;

}  // namespace

RequestWorker::RequestWorker(SftpRequestProcessor& processor, const WakeSignal& wake)
    : m_processor(processor), m_wake(wake), m_thread([this] { Run(); }) {}

RequestWorker::~RequestWorker() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RequestWorker::Submit(std::string packet) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_close || m_error || m_abandoned) return;  // nothing after a broken request is answered
        m_queuedBytes += packet.size();
        m_queue.push_back(std::move(packet));
    }
    m_changed.notify_all();
}

bool RequestWorker::Answering() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answering;
}

bool RequestWorker::Drained() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.empty() && !m_answering && m_answered == 0;
}

void RequestWorker::Abandon() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_queue.clear();
        m_queuedBytes = 0;
        m_done.clear();
        m_done.shrink_to_fit();
        m_answered = 0;
    }
    m_changed.notify_all();
}

bool RequestWorker::Full() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queuedBytes >= kMaxQueuedBytes;
}

bool RequestWorker::Collect(std::string& replies) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_error) std::rethrow_exception(m_error);
    replies.swap(m_done);
    m_done.clear();  // what replies held before
    m_answered = 0;
    const bool close = m_close;
    lock.unlock();
    m_changed.notify_all();  // room for more replies
    return close;
}

void RequestWorker::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || (!m_queue.empty() && m_done.size() < kMaxDoneBytes); });
        if (m_stop) return;
        std::string packet = std::move(m_queue.front());
        m_queue.pop_front();
        const bool wasFull = m_queuedBytes >= kMaxQueuedBytes;
        m_queuedBytes -= packet.size();
        const bool roomAgain = wasFull && m_queuedBytes < kMaxQueuedBytes;
        m_answering = true;
        lock.unlock();
        if (roomAgain) m_wake.Notify();
        SftpRequestProcessor::Result result;
        std::exception_ptr error;
        try {
            result = m_processor.Handle(packet);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        m_answering = false;
        if (m_abandoned) {
            // The client closed the channel meanwhile: the answer goes nowhere, and the channel
            // may now be freed.
            lock.unlock();
            m_wake.Notify();
            lock.lock();
            continue;
        }
        const bool firstReady = m_answered == 0;
        ++m_answered;
        if (m_done.empty())
            m_done.swap(result.reply);
        else
            m_done += result.reply;
        if (error || result.close) {
            m_error = error;
            m_close = result.close;
            m_queue.clear();
            m_queuedBytes = 0;
        }
        if (firstReady || error || result.close) m_wake.Notify();
    }
}

}  // namespace platform::sftp
