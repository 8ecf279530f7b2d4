/*
 * Speaks SFTP version 3 over a stream. Each request takes the next id, is framed by Writer and
 * sent at once; the caller then waits for the answer carrying that id. Answers for other ids that
 * arrive first are parked in m_early until they are asked for, so several requests can be in
 * flight and WaitAny can take them in any order. Reads run in 100 ms slices so the worker can
 * check the runner for Interrupt and the idle limit between slices, and every byte received
 * restarts the idle clock. Init must come first. Failures become EiphSFTP with a server-status,
 * connection-lost or protocol code.
 */
#include "platform/sftp/client/SftpSession.h"

#include "platform/sftp/client/CallRunner.h"
#include "platform/sftp/client/SftpClient.h"

#include <climits>

namespace platform::sftp::client {

using namespace wire;

namespace {
// Larger answers than this are not SFTP answers we asked for; every answer has a type and an id
// (the greeting's answer a type and a version).
constexpr uint32_t kMaxPacket = 4 * 1024 * 1024;
constexpr uint32_t kMinPacket = 5;

// Names go over the wire in UTF-8.
std::string Utf8(const QString& text) { return text.toStdString(); }
QString Text(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

// The text for a status code the server sent without a message.
QString StatusMessage(uint32_t code) {
    const std::string_view text = StatusText(code);
    // A code that StatusText has no text for is shown by number, for example "Status 42".
    return text.empty() ? QStringLiteral("Status %1").arg(code) : Text(text);
}
}  // namespace

SftpSession::SftpSession(std::unique_ptr<SftpStream> stream, CallRunner& runner)
    : m_stream(std::move(stream)), m_runner(runner), m_packets(kMinPacket, kMaxPacket) {}

void SftpSession::Init() {
    Writer init(FxpInit);
    init.U32(kSftpVersion);
    Send(init);
    // The VERSION answer carries no request id, so it is read apart from the other answers.
    const std::string packet = NextPacket(true);
    Reader body(packet);
    if (body.U8() != FxpVersion) throw EiphSFTP(ErrorCodes::kProtocol, QStringLiteral("The server did not answer the SFTP greeting"));
    // A body too short to hold a version yields none and is reported as version 0. A server
    // offering version 2 is refused.
    const auto version = body.U32();
    if (!version || *version < kSftpVersion)
        throw EiphSFTP(ErrorCodes::kProtocol, QStringLiteral("The server speaks SFTP version %1; version 3 is needed")
                                                  .arg(version.value_or(0)));
}

Writer SftpSession::Request(uint8_t type, uint32_t* id, size_t reserve) {
    Writer w(type, reserve);
    *id = m_nextId++;
    w.U32(*id);
    return w;
}

void SftpSession::Send(Writer& request) { SendPackets(request.Finish()); }

void SftpSession::SendPackets(std::string_view packets) {
    if (!m_stream->Write(packets)) Lost();
}

void SftpSession::Lost() {
    // A broken stream is first checked against the runner, so a socket cut by the hard abort
    // reports the interrupt or time-out rather than a lost connection.
    m_runner.ThrowIfAborted();
    throw EiphSFTP(ErrorCodes::kConnectionLost,
                   QStringLiteral("The connection to the server was lost: %1").arg(m_stream->Error()));
}

std::string SftpSession::NextPacket(bool honourAbort) {
    const auto read = [&](char* data, size_t size) -> size_t {
        for (;;) {
            // Each read waits at most 100 ms, so the abort and idle checks run about ten times a
            // second while the server is silent.
            const int n = m_stream->Read(data, uint32_t(size), 100);
            if (n > 0) {
                m_runner.Touch();
                return size_t(n);
            }
            // A negative result is a stream failure. Zero means nothing arrived in this slice, and
            // the loop reads again.
            if (n < 0) Lost();
            // With honourAbort false, an Interrupt does not end the wait. Only the idle limit
            // does, and it is thrown as a time-out.
            if (honourAbort)
                m_runner.ThrowIfAborted();
            else if (m_runner.IdleExpired())
                CallRunner::ThrowAbort(CallRunner::AbortReason::TimedOut, m_runner.TimeoutSeconds());
        }
    };
    std::string packet;
    // m_packets pulls bytes through read until a whole packet of 5 bytes to 4 MiB is in. A false
    // return is reported as a protocol error.
    if (!m_packets.Next(read, packet))
        throw EiphSFTP(ErrorCodes::kProtocol, QStringLiteral("The server sent a malformed SFTP packet"));
    return packet;
}

SftpSession::Reply SftpSession::NextReply(bool honourAbort) {
    Reply r;
    r.packet = NextPacket(honourAbort);
    Reader header(r.packet);
    // These dereferences rely on kMinPacket: every packet holds at least a type byte and a 32-bit
    // id.
    r.type = *header.U8();
    r.id = *header.U32();
    return r;
}

SftpSession::Reply SftpSession::WaitAny(bool honourAbort) {
    // Parked answers are handed out before anything new is read from the stream.
    if (!m_early.empty()) {
        auto it = m_early.begin();
        Reply r = std::move(it->second);
        m_early.erase(it);
        return r;
    }
    return NextReply(honourAbort);
}

SftpSession::Reply SftpSession::Wait(uint32_t id, bool honourAbort) {
    if (auto it = m_early.find(id); it != m_early.end()) {
        Reply r = std::move(it->second);
        m_early.erase(it);
        return r;
    }
    for (;;) {
        Reply r = NextReply(honourAbort);
        if (r.id == id) return r;
        // Answers for other ids are parked. If an id repeats while one is still parked, emplace
        // keeps the first.
        m_early.emplace(r.id, std::move(r));
    }
}

bool SftpSession::IsStatus(const Reply& reply, SftpStatus code) {
    // A non-status answer, or one too short to hold a code, never matches.
    return reply.type == FxpStatus && reply.Fields().U32() == uint32_t(code);
}

void SftpSession::ThrowStatus(const Reply& reply, const QString& what, const QString& path) {
    if (reply.type != FxpStatus) ThrowUnexpected(reply);
    Reader body = reply.Fields();
    // A missing code reads as 0. A missing or empty message is replaced by StatusMessage.
    const uint32_t code = body.U32().value_or(0);
    QString message = Text(body.String().value_or(std::string_view()));
    if (message.isEmpty()) message = StatusMessage(code);
    // A code too large to be added to the base is reported as a failure.
    const int reported = code <= uint32_t(INT_MAX - ErrorCodes::kServerStatusBase) ? int(code) : int(SftpFailure);
    throw EiphSFTP(ErrorCodes::kServerStatusBase + reported, QStringLiteral("%1 %2: %3").arg(what, path, message));
}

void SftpSession::ThrowUnexpected(const Reply& reply) {
    throw EiphSFTP(ErrorCodes::kProtocol,
                   QStringLiteral("The server sent an unexpected SFTP answer (type %1)").arg(reply.type));
}

void SftpSession::ExpectOk(const Reply& reply, const QString& what, const QString& path) {
    if (!IsStatus(reply, SftpOk)) ThrowStatus(reply, what, path);
}

QString SftpSession::RealPath(const QString& path) {
    uint32_t id;
    Writer w = Request(FxpRealpath, &id);
    w.String(Utf8(path));
    Send(w);
    Reply r = Wait(id);
    // Any answer other than NAME goes to ThrowStatus, which turns a status into its code and any
    // other type into a protocol error.
    if (r.type != FxpName) ThrowStatus(r, QStringLiteral("Could not find the folder"), path);
    Reader body = r.Fields();
    // At least one name is required, and only the first is used.
    if (body.U32().value_or(0) < 1) ThrowUnexpected(r);
    const auto resolved = body.String();
    if (!resolved || resolved->empty()) ThrowUnexpected(r);
    return Text(*resolved);
}

Attributes SftpSession::Stat(const QString& path) {
    uint32_t id;
    Writer w = Request(FxpStat, &id);
    w.String(Utf8(path));
    Send(w);
    Reply r = Wait(id);
    if (r.type != FxpAttrs) ThrowStatus(r, QStringLiteral("Could not find"), path);
    const auto attrs = r.Fields().Attrs();
    if (!attrs) ThrowUnexpected(r);
    return *attrs;
}

std::string SftpSession::Open(const QString& path, uint32_t flags, bool honourAbort) {
    uint32_t id;
    Writer w = Request(FxpOpen, &id);
    w.String(Utf8(path)).U32(flags);
    Attributes attrs;
    // New files are requested with mode 0644. Without FxfCreat, an empty attribute set is sent.
    if (flags & FxfCreat) {
        attrs.flags = AttrPermissions;
        attrs.permissions = 0644;
    }
    w.Attrs(attrs);
    Send(w);
    Reply r = Wait(id, honourAbort);
    if (r.type != FxpHandle) ThrowStatus(r, QStringLiteral("Could not open"), path);
    const auto handle = r.Fields().String();
    if (!handle) ThrowUnexpected(r);
    return std::string(*handle);
}

std::string SftpSession::OpenDir(const QString& path) {
    uint32_t id;
    Writer w = Request(FxpOpendir, &id);
    w.String(Utf8(path));
    Send(w);
    Reply r = Wait(id);
    if (r.type != FxpHandle) ThrowStatus(r, QStringLiteral("Could not list the folder"), path);
    const auto handle = r.Fields().String();
    if (!handle) ThrowUnexpected(r);
    return std::string(*handle);
}

std::optional<std::vector<SftpSession::NameEntry>> SftpSession::ReadDir(const std::string& handle, const QString& path) {
    uint32_t id;
    Writer w = Request(FxpReaddir, &id);
    w.String(handle);
    Send(w);
    Reply r = Wait(id);
    // An EOF status ends the listing with nullopt.
    if (IsStatus(r, SftpEof)) return std::nullopt;
    if (r.type != FxpName) ThrowStatus(r, QStringLiteral("Could not list the folder"), path);
    Reader body = r.Fields();
    const uint32_t count = body.U32().value_or(0);
    std::vector<NameEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const auto name = body.String();
        const auto longName = body.String();
        const auto attrs = body.Attrs();
        if (!attrs) ThrowUnexpected(r);
        entries.push_back({Text(*name), Text(*longName), *attrs});
    }
    return entries;
}

Attributes SftpSession::FStat(const std::string& handle) {
    uint32_t id;
    Writer w = Request(FxpFstat, &id);
    w.String(handle);
    Send(w);
    Reply r = Wait(id);
    // Unlike Stat, a failed FSTAT returns empty Attributes instead of throwing, so callers must
    // check its flags.
    if (r.type != FxpAttrs) return {};
    return r.Fields().Attrs().value_or(Attributes());
}

void SftpSession::Close(const std::string& handle, bool honourAbort) {
    uint32_t id;
    Writer w = Request(FxpClose, &id);
    w.String(handle);
    Send(w);
    // Only a handle is known here, so the message names the file generically.
    ExpectOk(Wait(id, honourAbort), QStringLiteral("Could not close"), QStringLiteral("the remote file"));
}

void SftpSession::Remove(const QString& path, bool honourAbort) {
    uint32_t id;
    Writer w = Request(FxpRemove, &id);
    w.String(Utf8(path));
    Send(w);
    ExpectOk(Wait(id, honourAbort), QStringLiteral("Could not delete"), path);
}

void SftpSession::MakeDir(const QString& path) {
    uint32_t id;
    Writer w = Request(FxpMkdir, &id);
    Attributes attrs;
    attrs.flags = AttrPermissions;
    // New folders are requested with mode 0755.
    attrs.permissions = 0755;
    w.String(Utf8(path)).Attrs(attrs);
    Send(w);
    ExpectOk(Wait(id), QStringLiteral("Could not create the folder"), path);
}

}  // namespace platform::sftp::client
