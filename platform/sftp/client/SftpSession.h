#pragma once

#include "platform/sftp/client/SftpWire.h"

#include <libssh/libssh.h>
#include <unordered_map>
#include <vector>

namespace platform::sftp::client {

class CallRunner;

// The SFTP protocol (version 3) spoken over an open channel: requests with ids, answers
// matched to them, so several requests may be in flight at once. Worker thread only.
class SftpSession {
public:
    struct Reply {
        uint8_t type = 0;
        uint32_t id = 0;
        wire::Reader body{QByteArray()};  // the fields after the id
    };

    SftpSession(ssh_channel channel, CallRunner& runner) : m_channel(channel), m_runner(runner) {}

    void Init();

    // A writer for a request of type with a fresh id (returned in id).
    wire::Writer Request(uint8_t type, uint32_t* id, int reserve = 64);
    void Send(wire::Writer& request);
    // Waits for the answer to id; answers to other ids that arrive meanwhile are kept.
    // honourAbort false keeps reading while an interrupt is pending (to wind down cleanly).
    Reply Wait(uint32_t id, bool honourAbort = true);
    // The next answer, whatever its id.
    Reply WaitAny(bool honourAbort = true);

    // Requests that need one round trip. Each throws EiphSFTP with what, the path and the
    // server's reason when the server answers with an error status.
    QString RealPath(const QString& path);
    wire::Attributes Stat(const QString& path);
    QByteArray Open(const QString& path, uint32_t flags, bool honourAbort = true);
    QByteArray OpenDir(const QString& path);
    wire::Attributes FStat(const QByteArray& handle);
    void Close(const QByteArray& handle, bool honourAbort = true);
    void Remove(const QString& path, bool honourAbort = true);
    void MakeDir(const QString& path);

    // Throws the error for a STATUS answer that is not OK (what: "Could not delete", ...).
    [[noreturn]] static void ThrowStatus(Reply& reply, const QString& what, const QString& path);
    [[noreturn]] static void ThrowUnexpected(const Reply& reply);
    void ExpectOk(Reply reply, const QString& what, const QString& path);

private:
    bool TakePacket(Reply* reply);
    void ReadMore(bool honourAbort);
    [[noreturn]] void Lost();

    ssh_channel m_channel;
    CallRunner& m_runner;
    uint32_t m_nextId = 1;
    QByteArray m_in;
    qsizetype m_inPos = 0;
    std::vector<char> m_buffer = std::vector<char>(256 * 1024);
    std::unordered_map<uint32_t, Reply> m_early;
};

}  // namespace platform::sftp::client
