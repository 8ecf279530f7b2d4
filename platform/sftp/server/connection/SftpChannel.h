#pragma once

#include "platform/sftp/server/connection/ChannelOutput.h"
#include "platform/sftp/server/connection/ConnectionEnd.h"
#include "platform/sftp/server/files/RequestWorker.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"
#include "platform/sftp/wire/PacketAssembler.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <string>

namespace platform::sftp {

class WakeSignal;

// One session channel of a logged-in connection. The client may start the "sftp" subsystem on
// it, which is then served until the client ends the channel; shells, commands, terminals and
// every other request are refused.
//
// Its life, as SSH means it: open until the client sends EOF or CLOSE. After the client's EOF
// the requests it sent before are still answered; then the channel sends exit-status 0, EOF
// and CLOSE, as sshd does. The client's CLOSE ends it at once: its unsent replies and
// unanswered requests are dropped. It is done (Ended) once both sides have closed it and its
// worker has let go of the files; until then it counts as open. Nothing it does waits for the
// client: replies go out as far as the client's window allows (ChannelOutput).
//
// Whatever the client sends that the channel will not read (the extended stream, data after
// its input has ended) is dropped as it arrives, so no channel can make libssh hold data.
class SftpChannel {
public:
    using ProcessorFactory = std::function<std::unique_ptr<SftpRequestProcessor>()>;

    // writeChunk: the largest chunk of replies written at once. callbackError receives an
    // exception raised inside one of libssh's callbacks, which must not unwind through libssh.
    SftpChannel(ssh_channel channel, const WakeSignal& wake, std::size_t writeChunk, std::exception_ptr& callbackError);
    ~SftpChannel();  // joins the worker, closes the files and frees the channel
    SftpChannel(const SftpChannel&) = delete;
    SftpChannel& operator=(const SftpChannel&) = delete;

    ssh_channel Channel() const { return m_channel; }

    // Answers a channel request. The "sftp" subsystem starts a worker thread; when that is not
    // possible, the request is refused and failure says why.
    void Request(ssh_message msg, const ProcessorFactory& makeProcessor, QString& failure);

    struct Progress {
        bool moved = false;  // requests were taken or replies written: there may be more to do
        std::optional<ConnectionEnd> end;  // the connection ends here (the client broke SFTP)
    };
    // Hands the requests that have arrived to the worker and, when canWrite() (libssh's output
    // buffer is empty), writes a chunk of the replies that are ready; once the client has
    // ended the channel and every request is answered, closes it. Never waits for the client.
    Progress Pump(const std::function<bool()>& canWrite);

    // Closed on both sides, and no request is being answered: the channel may be freed.
    bool Ended() const;
    // A request is being answered, or the client opened its window since the last call: the
    // client is not idle.
    bool Active();
    // Replies are ready and the client's window takes some of them.
    bool WantsToWrite() const;
    // Takes the channel's callbacks away from libssh, so that nothing libssh does from here
    // on (freeing other channels, say) reaches this object.
    void Silence();

private:
    static int OnData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr, void* self);
    static void OnEof(ssh_session, ssh_channel, void* self);
    static void OnClose(ssh_session, ssh_channel, void* self);
    std::size_t Read(char* data, std::size_t size);
    void SendClose(bool withExitStatus);
    void ClientClosed();

    ssh_channel m_channel;
    const WakeSignal& m_wake;
    std::exception_ptr& m_callbackError;
    ssh_channel_callbacks_struct m_callbacks{};
    bool m_silenced = false;
    std::unique_ptr<SftpRequestProcessor> m_processor;
    std::unique_ptr<RequestWorker> m_worker;
    wire::PacketAssembler m_packets{1, SftpRequestProcessor::kMaxPacket};
    ChannelOutput m_output;
    bool m_violation = false;     // a request broke the protocol: the replies before it go out, then the end
    bool m_subsystemAsked = false;
    bool m_clientEof = false;     // the client sent EOF (or CLOSE)
    bool m_clientClosed = false;  // the client sent CLOSE
    bool m_inputEnded = false;    // every byte the client sent has been taken
    bool m_closeSent = false;
};

}  // namespace platform::sftp
