#pragma once

#include "platform/sftp/server/connection/ConnectionEnd.h"
#include "platform/sftp/server/files/RequestWorker.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"
#include "platform/sftp/wire/PacketAssembler.h"

#include <QString>
#include <chrono>
#include <cstdint>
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
// every other request are refused. When the client sends EOF or CLOSE, the requests it sent
// before are still answered; then the channel sends exit-status 0, EOF and CLOSE, as sshd does,
// and waits a bounded time for the client's CLOSE.
//
// Data the client sends on the channel's extended (stderr) stream means nothing to SFTP and is
// dropped as it arrives, so it can never hold the channel open.
class SftpChannel {
public:
    using ProcessorFactory = std::function<std::unique_ptr<SftpRequestProcessor>()>;
    // How long a CLOSE sent may wait for the client's own before the channel counts as closed.
    static constexpr std::chrono::seconds kCloseWait{5};

    // writePiece: the largest piece of replies written at once.
    SftpChannel(ssh_channel channel, const WakeSignal& wake, std::size_t writePiece);
    ~SftpChannel();  // frees the channel (closing it first where that has not happened)
    SftpChannel(const SftpChannel&) = delete;
    SftpChannel& operator=(const SftpChannel&) = delete;

    ssh_channel Channel() const { return m_channel; }

    // Answers a channel request. The "sftp" subsystem starts a worker thread; when that is not
    // possible, the request is refused and failure says why.
    void Request(ssh_message msg, const ProcessorFactory& makeProcessor, QString& failure);

    struct Progress {
        bool moved = false;  // requests were taken or replies sent: there may be more to do
        std::optional<ConnectionEnd> end;  // the connection ends here (a lost one as ClientLeft)
    };
    // Hands the requests that have arrived to the worker, sends the replies that are ready and,
    // once the client has ended the channel and every request is answered, closes it. Never
    // waits for the client, except where a reply must wait for the client's window to open.
    Progress Pump();

    // Closed on both sides, or the client's CLOSE has not come within kCloseWait.
    bool Closed() const;
    // Requests are being answered: the client is waiting for the server, not idle.
    bool Busy() const { return m_worker && m_worker->Busy(); }

private:
    static int OnData(ssh_session, ssh_channel, void* data, std::uint32_t len, int isStderr, void* self);
    static void OnEof(ssh_session, ssh_channel, void* self);
    static void OnClose(ssh_session, ssh_channel, void* self);
    std::size_t Read(char* data, std::size_t size);
    void Finish();

    ssh_channel m_channel;
    const WakeSignal& m_wake;
    const std::size_t m_writePiece;
    ssh_channel_callbacks_struct m_callbacks{};
    std::unique_ptr<SftpRequestProcessor> m_processor;
    std::unique_ptr<RequestWorker> m_worker;
    wire::PacketAssembler m_packets{1, SftpRequestProcessor::kMaxPacket};
    std::string m_replies;
    bool m_subsystemAsked = false;
    bool m_clientEof = false;     // the client sent EOF (or CLOSE)
    bool m_clientClosed = false;  // the client sent CLOSE
    bool m_inputEnded = false;    // every byte the client sent has been taken
    bool m_closeSent = false;
    std::chrono::steady_clock::time_point m_closeSentAt;
};

}  // namespace platform::sftp
