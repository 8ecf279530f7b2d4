#include "platform/sftp/client/BackgroundFileWriter.h"

#include <cerrno>
#include <unistd.h>

namespace platform::sftp::client {

namespace {
// Writes all of data at offset; 0 or the errno of the failure.
int WriteAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}
}  // namespace

BackgroundFileWriter::BackgroundFileWriter(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}

BackgroundFileWriter::~BackgroundFileWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_one();
    m_thread.join();
}

int BackgroundFileWriter::Write(std::uint64_t offset, std::string block, std::size_t start, std::size_t length) {
    std::unique_lock lock(m_mutex);
    if (m_queued > 0 && m_queued + length > kMaxQueued) {
        m_flushing = true;  // the writer must not wait for more while this waits for room
        if (m_writerWaiting) m_work.notify_one();
        m_progress.wait(lock, [&] { return m_error != 0 || m_queued == 0 || m_queued + length <= kMaxQueued; });
        m_flushing = false;
    }
    if (m_error != 0) return m_error;
    m_queue.push_back({offset, std::move(block), start, length});
    m_queued += length;
    if (m_writerWaiting && WriterHasWork()) m_work.notify_one();
    return 0;
}

int BackgroundFileWriter::Flush() {
    std::unique_lock lock(m_mutex);
    m_flushing = true;
    if (m_writerWaiting) m_work.notify_one();
    m_progress.wait(lock, [&] { return m_error != 0 || m_queued == 0; });
    m_flushing = false;
    return m_error;
}

void BackgroundFileWriter::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writerWaiting = true;
        m_work.wait(lock, [&] { return WriterHasWork(); });
        m_writerWaiting = false;
        if (m_stopping) return;  // what is still queued is not wanted any more
        while (!m_queue.empty() && !m_stopping) {
            Block block = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            const int error = WriteAt(m_fd, block.bytes.data() + block.start, block.length, block.offset);
            block.bytes = std::string();
            lock.lock();
            m_queued -= block.length;
            if (error != 0 && m_error == 0) {
                m_error = error;
                m_queue.clear();  // written after a failure, it would never be read
                m_queued = 0;
            }
            if (m_flushing) m_progress.notify_all();  // a Write waiting for room goes on at once
        }
        m_progress.notify_all();
    }
}

}  // namespace platform::sftp::client
