#include "platform/sftp/client/SftpSession.h"

#include "platform/sftp/client/CallRunner.h"
#include "platform/sftp/client/SftpClient.h"

namespace platform::sftp::client {

using namespace wire;

namespace {
// Larger answers than this are not SFTP answers we asked for.
constexpr uint32_t kMaxPacket = 4 * 1024 * 1024;
}  // namespace

void SftpSession::Init() {
    Writer init(FXP_INIT);
    init.U32(3);
    Send(init);
    // The VERSION answer carries no request id, so it is read apart from the other answers.
    while (m_in.size() - m_inPos < 5) ReadMore(true);
    const auto* p = reinterpret_cast<const unsigned char*>(m_in.constData() + m_inPos);
    const uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (len == 0 || len > kMaxPacket || p[4] != FXP_VERSION)
        throw EiphSFTP(ErrorCodes::kProtocol, QStringLiteral("The server did not answer the SFTP greeting"));
    while (m_in.size() - m_inPos < qsizetype(4 + len)) ReadMore(true);
    Reader body(m_in.mid(m_inPos + 5, len - 1));
    m_inPos += 4 + len;
    const uint32_t version = body.U32();
    if (!body.Ok() || version < 3)
        throw EiphSFTP(ErrorCodes::kProtocol,
                       QStringLiteral("The server speaks SFTP version %1; version 3 is needed").arg(version));
}

Writer SftpSession::Request(uint8_t type, uint32_t* id, int reserve) {
    Writer w(type, reserve);
    *id = m_nextId++;
    w.U32(*id);
    return w;
}

void SftpSession::Send(Writer& request) {
    const QByteArray& packet = request.Packet();
    const int written = ssh_channel_write(m_channel, packet.constData(), uint32_t(packet.size()));
    if (written != packet.size()) Lost();
}

void SftpSession::Lost() {
    m_runner.ThrowIfAborted();
    ssh_session session = ssh_channel_get_session(m_channel);
    throw EiphSFTP(ErrorCodes::kConnectionLost,
                   QStringLiteral("The connection to the server was lost: %1").arg(QString::fromUtf8(ssh_get_error(session))));
}

void SftpSession::ReadMore(bool honourAbort) {
    if (m_inPos > 0 && m_inPos == m_in.size()) {
        m_in.clear();
        m_inPos = 0;
    } else if (m_inPos > 1024 * 1024) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    for (;;) {
        const int n = ssh_channel_read_timeout(m_channel, m_buffer.data(), uint32_t(m_buffer.size()), 0, 100);
        if (n > 0) {
            m_in.append(m_buffer.data(), n);
            m_runner.Touch();
            return;
        }
        if (n < 0 || ssh_channel_is_eof(m_channel) || !ssh_channel_is_open(m_channel)) Lost();
        if (honourAbort)
            m_runner.ThrowIfAborted();
        else if (m_runner.IdleExpired())
            CallRunner::ThrowAbort(CallRunner::AbortReason::TimedOut, m_runner.TimeoutSeconds());
    }
}

bool SftpSession::TakePacket(Reply* reply) {
    const qsizetype available = m_in.size() - m_inPos;
    if (available < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(m_in.constData() + m_inPos);
    const uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (len < 5 || len > kMaxPacket)
        throw EiphSFTP(ErrorCodes::kProtocol, QStringLiteral("The server sent a malformed SFTP packet"));
    if (available < qsizetype(4 + len)) return false;
    reply->type = p[4];
    reply->id = (uint32_t(p[5]) << 24) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 8) | p[8];
    reply->body = Reader(m_in.mid(m_inPos + 9, len - 5));
    m_inPos += 4 + len;
    return true;
}

SftpSession::Reply SftpSession::WaitAny(bool honourAbort) {
    if (!m_early.empty()) {
        auto it = m_early.begin();
        Reply r = std::move(it->second);
        m_early.erase(it);
        return r;
    }
    Reply r;
    while (!TakePacket(&r)) ReadMore(honourAbort);
    return r;
}

SftpSession::Reply SftpSession::Wait(uint32_t id, bool honourAbort) {
    if (auto it = m_early.find(id); it != m_early.end()) {
        Reply r = std::move(it->second);
        m_early.erase(it);
        return r;
    }
    for (;;) {
        Reply r;
        while (!TakePacket(&r)) ReadMore(honourAbort);
        if (r.id == id) return r;
        m_early.emplace(r.id, std::move(r));
    }
}

void SftpSession::ThrowStatus(Reply& reply, const QString& what, const QString& path) {
    if (reply.type != FXP_STATUS) ThrowUnexpected(reply);
    const uint32_t code = reply.body.U32();
    QString message = QString::fromUtf8(reply.body.Str());
    if (message.isEmpty()) message = StatusText(code);
    throw EiphSFTP(ErrorCodes::kServerStatusBase + int(code), QStringLiteral("%1 %2: %3").arg(what, path, message));
}

void SftpSession::ThrowUnexpected(const Reply& reply) {
    throw EiphSFTP(ErrorCodes::kProtocol,
                   QStringLiteral("The server sent an unexpected SFTP answer (type %1)").arg(reply.type));
}

void SftpSession::ExpectOk(Reply reply, const QString& what, const QString& path) {
    if (reply.type == FXP_STATUS) {
        Reader peek = reply.body;
        if (peek.U32() == FX_OK && peek.Ok()) return;
    }
    ThrowStatus(reply, what, path);
}

QString SftpSession::RealPath(const QString& path) {
    uint32_t id;
    Writer w = Request(FXP_REALPATH, &id);
    w.Path(path);
    Send(w);
    Reply r = Wait(id);
    if (r.type != FXP_NAME) ThrowStatus(r, QStringLiteral("Could not find the folder"), path);
    if (r.body.U32() < 1) ThrowUnexpected(r);
    const QString resolved = QString::fromUtf8(r.body.Str());
    if (!r.body.Ok() || resolved.isEmpty()) ThrowUnexpected(r);
    return resolved;
}

Attributes SftpSession::Stat(const QString& path) {
    uint32_t id;
    Writer w = Request(FXP_STAT, &id);
    w.Path(path);
    Send(w);
    Reply r = Wait(id);
    if (r.type != FXP_ATTRS) ThrowStatus(r, QStringLiteral("Could not find"), path);
    Attributes a = r.body.Attrs();
    if (!r.body.Ok()) ThrowUnexpected(r);
    return a;
}

QByteArray SftpSession::Open(const QString& path, uint32_t flags, bool honourAbort) {
    uint32_t id;
    Writer w = Request(FXP_OPEN, &id);
    w.Path(path).U32(flags);
    if (flags & FXF_CREAT)
        w.U32(ATTR_PERMISSIONS).U32(0644);
    else
        w.NoAttributes();
    Send(w);
    Reply r = Wait(id, honourAbort);
    if (r.type != FXP_HANDLE) ThrowStatus(r, QStringLiteral("Could not open"), path);
    QByteArray handle = r.body.Str();
    if (!r.body.Ok()) ThrowUnexpected(r);
    return handle;
}

QByteArray SftpSession::OpenDir(const QString& path) {
    uint32_t id;
    Writer w = Request(FXP_OPENDIR, &id);
    w.Path(path);
    Send(w);
    Reply r = Wait(id);
    if (r.type != FXP_HANDLE) ThrowStatus(r, QStringLiteral("Could not list the folder"), path);
    QByteArray handle = r.body.Str();
    if (!r.body.Ok()) ThrowUnexpected(r);
    return handle;
}

Attributes SftpSession::FStat(const QByteArray& handle) {
    uint32_t id;
    Writer w = Request(FXP_FSTAT, &id);
    w.Str(handle);
    Send(w);
    Reply r = Wait(id);
    if (r.type != FXP_ATTRS) return {};
    return r.body.Attrs();
}

void SftpSession::Close(const QByteArray& handle, bool honourAbort) {
    uint32_t id;
    Writer w = Request(FXP_CLOSE, &id);
    w.Str(handle);
    Send(w);
    ExpectOk(Wait(id, honourAbort), QStringLiteral("Could not close"), QStringLiteral("the remote file"));
}

void SftpSession::Remove(const QString& path, bool honourAbort) {
    uint32_t id;
    Writer w = Request(FXP_REMOVE, &id);
    w.Path(path);
    Send(w);
    ExpectOk(Wait(id, honourAbort), QStringLiteral("Could not delete"), path);
}

void SftpSession::MakeDir(const QString& path) {
    uint32_t id;
    Writer w = Request(FXP_MKDIR, &id);
    w.Path(path).U32(ATTR_PERMISSIONS).U32(0755);
    Send(w);
    ExpectOk(Wait(id), QStringLiteral("Could not create the folder"), path);
}

}  // namespace platform::sftp::client
