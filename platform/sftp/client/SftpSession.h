#pragma once

#include "platform/sftp/client/SftpStream.h"
#include "platform/sftp/wire/PacketAssembler.h"
#include "platform/sftp/wire/SftpReader.h"
#include "platform/sftp/wire/SftpWriter.h"

#include <memory>
#include <optional>
#include <string>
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
        std::string packet;  // the whole packet after its length field
        // The fields after the id.
        wire::Reader Fields() const { return wire::Reader(std::string_view(packet).substr(kFieldsStart)); }
        static constexpr size_t kFieldsStart = 5;
    };
    // One entry of a folder listing.
    struct NameEntry {
        QString name;
        QString longName;  // the "ls -l" line
        wire::Attributes attrs;
    };

    SftpSession(std::unique_ptr<SftpStream> stream, CallRunner& runner);

    void Init();

    // A writer for a request of type with a fresh id (returned in id).
    wire::Writer Request(uint8_t type, uint32_t* id, size_t reserve = 64);
    void Send(wire::Writer& request);
    // Waits for the answer to id; answers to other ids that arrive meanwhile are kept.
    // honourAbort false keeps reading while an interrupt is pending (to wind down cleanly).
    Reply Wait(uint32_t id, bool honourAbort = true);
    // The next answer, whatever its id.
    Reply WaitAny(bool honourAbort = true);

    // Sends packets, each already finished, in one write.
    void SendPackets(std::string_view packets);

    // Requests that need one round trip. Each throws EiphSFTP with what, the path and the
    // server's reason when the server answers with an error status.
    QString RealPath(const QString& path);
    wire::Attributes Stat(const QString& path);
    std::string Open(const QString& path, uint32_t flags, bool honourAbort = true);
    std::string OpenDir(const QString& path);
    // The next entries of a listing; none at its end.
    std::optional<std::vector<NameEntry>> ReadDir(const std::string& handle, const QString& path);
    wire::Attributes FStat(const std::string& handle);
    void Close(const std::string& handle, bool honourAbort = true);
    void Remove(const QString& path, bool honourAbort = true);
    void MakeDir(const QString& path);

    static bool IsStatus(const Reply& reply, wire::SftpStatus code);
    // Throws the error for a STATUS answer that is not OK (what: "Could not delete", ...).
    [[noreturn]] static void ThrowStatus(const Reply& reply, const QString& what, const QString& path);
    [[noreturn]] static void ThrowUnexpected(const Reply& reply);
    void ExpectOk(const Reply& reply, const QString& what, const QString& path);

private:
    std::string NextPacket(bool honourAbort);
    Reply NextReply(bool honourAbort);
    [[noreturn]] void Lost();

    std::unique_ptr<SftpStream> m_stream;
    CallRunner& m_runner;
    uint32_t m_nextId = 1;
    wire::PacketAssembler m_packets;
    std::unordered_map<uint32_t, Reply> m_early;
};

}  // namespace platform::sftp::client
