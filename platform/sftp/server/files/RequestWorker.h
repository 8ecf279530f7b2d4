#pragma once

#include "platform/sftp/server/files/SftpRequestProcessor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace platform::sftp {

class WakeSignal;

// Answers a channel's SFTP requests on a thread of its own, one at a time in the order they
// were handed over, so that reading files and building replies overlap with the session
// thread encrypting and sending the replies before them. Only this thread touches the
// processor while the worker lives. wake is notified whenever replies become ready to collect
// and whenever the queue has room again, so the session can wait for its socket and its
// worker in one poll.
class RequestWorker {
public:
    // Raises std::system_error when no thread can be started.
    RequestWorker(SftpRequestProcessor& processor, const WakeSignal& wake);
    // Lets the request being answered finish, drops the rest and joins the thread.
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    void Submit(std::string packet);
    // Whether a request is being answered at this moment: the client waits for the server.
    bool Answering();
    // Whether every request handed over has been answered and its replies collected.
    bool Drained();
    // Whether enough requests wait that the session should stop reading more for now.
    bool Full();

    // Gives the replies answered so far, in order, in replies (replacing what it held), without
    // waiting. Returns true when a request broke the protocol: its replies before it are given,
    // later requests are dropped. An exception of the processor is raised here.
    bool Collect(std::string& replies);
    // Drops the requests not yet answered and the replies not yet collected, and takes no
    // more: the client has closed the channel. The request being answered finishes.
    void Abandon();

private:
    void Run();

    SftpRequestProcessor& m_processor;
    const WakeSignal& m_wake;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_answering = false;     // a request is being answered
    std::string m_done;           // replies answered and not yet collected
    std::size_t m_answered = 0;   // requests answered since the last Collect
    bool m_close = false;
    bool m_abandoned = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

}  // namespace platform::sftp
