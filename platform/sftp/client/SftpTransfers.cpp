#include "platform/sftp/client/SftpTransfers.h"

#include "platform/sftp/client/BackgroundFileWriter.h"
#include "platform/sftp/client/CallRunner.h"
#include "platform/sftp/client/SftpClient.h"
#include "platform/sftp/client/SftpSession.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace platform::sftp::client {

using namespace wire;

namespace {

// Requests of this size with this many in flight keep a loopback link busy; servers accept
// READ and WRITE packets of this size (OpenSSH and libssh-based servers take up to 256 KiB).
constexpr uint32_t kChunk = 64 * 1024;
constexpr size_t kInFlight = 32;

bool ConnectionIsUsable(const EiphSFTP& e) {
    return e.Code() != ErrorCodes::kConnectionLost && e.Code() != ErrorCodes::kTimeout &&
           e.Code() != ErrorCodes::kProtocol;
}

struct Span {
    uint64_t offset;
    uint32_t length;
};

[[noreturn]] void ThrowCannotWrite(const QString& localFile, const QString& reason) {
    throw EiphSFTP(ErrorCodes::kLocalFile, QStringLiteral("Could not write the local file %1: %2").arg(localFile, reason));
}

// Reads the answers still owed to us, so the session stays in step after an aborted transfer.
template <typename Map>
void DrainAnswers(SftpSession& session, Map& inFlight) {
    while (!inFlight.empty()) {
        SftpSession::Reply r = session.WaitAny(false);
        inFlight.erase(r.id);
    }
}

}  // namespace

void DownloadFile(SftpSession& session, CallRunner& runner, const TransferJob& job) {
    if (!job.overwrite && QFileInfo::exists(job.localFile))
        throw EiphSFTP(ErrorCodes::kFileExists, QStringLiteral("The local file %1 exists already").arg(job.localFile));
    // The open is waited for even when interrupted, so that the handle is closed again.
    const std::string handle = session.Open(job.remotePath, FxfRead, false);
    std::unordered_map<uint32_t, Span> inFlight;
    bool closed = false;
    try {
        const Attributes attrs = session.FStat(handle);
        const qint64 total = attrs.HasSize() ? qint64(attrs.size) : -1;
        QSaveFile out(job.localFile);
        out.setDirectWriteFallback(false);
        if (!out.open(QIODevice::WriteOnly))
            ThrowCannotWrite(job.localFile, out.errorString());
        job.started();

        // The file is written on a thread of its own while the next blocks arrive.
        BackgroundFileWriter writer(out.handle());
        const auto throwWriteError = [&](int error) {
            ThrowCannotWrite(job.localFile, QString::fromLocal8Bit(std::strerror(error)));
        };
        std::vector<Span> gaps;  // parts of short answers still to ask for
        uint64_t next = 0;
        uint64_t endOfFile = UINT64_MAX;
        qint64 done = 0;
        std::string requests;
        for (;;) {
            // Requests go out in batches, each in one write, once half of those in flight are answered.
            while (runner.Abort() == CallRunner::AbortReason::None && inFlight.size() < kInFlight &&
                   (!requests.empty() || inFlight.size() <= kInFlight / 2)) {
                Span s;
                if (!gaps.empty()) {
                    s = gaps.back();
                    gaps.pop_back();
                } else if (next < endOfFile) {
                    s = {next, kChunk};
                    next += kChunk;
                } else {
                    break;
                }
                uint32_t id;
                Writer w = session.Request(FxpRead, &id, handle.size() + 16);
                w.String(handle).U64(s.offset).U32(s.length);
                requests += w.Finish();
                inFlight.emplace(id, s);
            }
            if (!requests.empty()) {
                session.SendPackets(requests);
                requests.clear();
            }
            // An abort must never pass for the end of the file.
            runner.ThrowIfAborted();
            if (inFlight.empty()) break;
            SftpSession::Reply r = session.WaitAny();
            const auto it = inFlight.find(r.id);
            if (it == inFlight.end()) continue;
            const Span s = it->second;
            inFlight.erase(it);
            if (r.type == FxpData) {
                const auto data = r.Fields().String();
                if (!data || data->size() > s.length) SftpSession::ThrowUnexpected(r);
                if (data->empty()) {
                    endOfFile = std::min(endOfFile, s.offset);
                    continue;
                }
                const size_t length = data->size();
                const size_t start = size_t(data->data() - r.packet.data());
                if (const int error = writer.Write(s.offset, std::move(r.packet), start, length)) throwWriteError(error);
                if (length < s.length) gaps.push_back({s.offset + length, s.length - uint32_t(length)});
                done += qint64(length);
                job.progress(done, total);
            } else if (SftpSession::IsStatus(r, SftpEof)) {
                endOfFile = std::min(endOfFile, s.offset);
            } else {
                SftpSession::ThrowStatus(r, QStringLiteral("Could not read"), job.remotePath);
            }
        }
        if (const int error = writer.Flush()) throwWriteError(error);
        closed = true;
        session.Close(handle);
        if (!out.commit())
            throw EiphSFTP(ErrorCodes::kLocalFile,
                           QStringLiteral("Could not replace the local file %1: %2").arg(job.localFile, out.errorString()));
        job.progress(done, done);
    } catch (const EiphSFTP& e) {
        // The temporary file is discarded with the QSaveFile; the target stays as it was.
        if (ConnectionIsUsable(e)) {
            try {
                DrainAnswers(session, inFlight);
                if (!closed) session.Close(handle, false);
            } catch (const EiphSFTP& cleanup) {
                job.cleanupFailed(cleanup.Code(), cleanup.Message());
            }
        }
        throw;
    }
}

void UploadFile(SftpSession& session, CallRunner& runner, const TransferJob& job) {
    QFile in(job.localFile);
    if (!in.open(QIODevice::ReadOnly))
        throw EiphSFTP(ErrorCodes::kLocalFile,
                       QStringLiteral("Could not read the local file %1: %2").arg(job.localFile, in.errorString()));
    const qint64 total = in.size();
    const uint32_t flags = FxfWrite | FxfCreat | FxfTrunc | (job.overwrite ? 0u : uint32_t(FxfExcl));
    // The open (which may already have truncated the file) is waited for even when interrupted, so
    // that the clean-up below always runs.
    const std::string handle = session.Open(job.remotePath, flags, false);
    std::unordered_map<uint32_t, uint32_t> inFlight;
    bool closed = false;
    try {
        job.started();
        uint64_t offset = 0;
        bool endOfInput = false;
        qint64 done = 0;
        for (;;) {
            while (!endOfInput && runner.Abort() == CallRunner::AbortReason::None && inFlight.size() < kInFlight) {
                // The file is read straight into the request.
                uint32_t id;
                Writer w = session.Request(FxpWrite, &id, handle.size() + kChunk + 24);
                w.String(handle).U64(offset);
                const qint64 n = in.read(w.OpenString(kChunk), kChunk);
                if (n < 0)
                    throw EiphSFTP(ErrorCodes::kLocalFile, QStringLiteral("Could not read the local file %1: %2")
                                                              .arg(job.localFile, in.errorString()));
                if (n == 0) {
                    endOfInput = true;
                    break;
                }
                w.CloseString(size_t(n));
                session.Send(w);
                inFlight.emplace(id, uint32_t(n));
                offset += uint64_t(n);
            }
            // An abort must never pass for the end of the file.
            runner.ThrowIfAborted();
            if (inFlight.empty()) break;
            SftpSession::Reply r = session.WaitAny();
            const auto it = inFlight.find(r.id);
            if (it == inFlight.end()) continue;
            done += it->second;
            inFlight.erase(it);
            session.ExpectOk(r, QStringLiteral("Could not write"), job.remotePath);
            job.progress(done, total);
        }
        closed = true;
        session.Close(handle);
        if (total == 0) job.progress(0, 0);
    } catch (const EiphSFTP& e) {
        if (ConnectionIsUsable(e)) {
            try {
                DrainAnswers(session, inFlight);
                if (!closed) {
                    session.Close(handle, false);
                    session.Remove(job.remotePath, false);
                }
            } catch (const EiphSFTP& cleanup) {
                job.cleanupFailed(cleanup.Code(), cleanup.Message());
            }
        }
        throw;
    }
}

}  // namespace platform::sftp::client
