#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform::sftp::client {

// Writes blocks into an open file on a thread of its own, so that the thread receiving them
// goes on receiving while the file system works. At most kMaxQueued bytes wait; beyond that
// Write waits for the writer. The thread runs from construction to destruction, which drops
// what has not been written yet.
class BackgroundFileWriter {
public:
    explicit BackgroundFileWriter(int fd);
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Queues bytes [start, start + length) of block (which it takes over) for offset in the file.
    // Gives the errno of the first write that failed, 0 while none has; once one has failed,
    // nothing more is queued.
    int Write(std::uint64_t offset, std::string block, std::size_t start, std::size_t length);
    // Waits until every queued block is written; then as Write.
    int Flush();

private:
    struct Block {
        std::uint64_t offset;
        std::string bytes;
        std::size_t start;
        std::size_t length;
    };
    static constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;
    // The writer is woken once this much waits (or on Flush): waking it for every block would
    // cost the receiving thread more than the write itself.
    static constexpr std::size_t kWakeAt = 1024 * 1024;

    void Run();
    bool WriterHasWork() const { return m_stopping || (!m_queue.empty() && (m_flushing || m_queued >= kWakeAt)); }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_work;      // for the writer
    std::condition_variable m_progress;  // for Write and Flush
    std::deque<Block> m_queue;
    std::size_t m_queued = 0;  // bytes in m_queue and in the write under way
    int m_error = 0;
    bool m_flushing = false;
    bool m_stopping = false;
    bool m_writerWaiting = false;
    std::thread m_thread;
};

}  // namespace platform::sftp::client
