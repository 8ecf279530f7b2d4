/*
 * Implements the public SFTP component over a private Impl that owns the settings, the SSH link,
 * the SFTP session and the CallRunner. Each public call checks its preconditions on the calling
 * thread, then hands a closure to RunCall, which runs it on the runner's worker. The closure talks
 * to the session and posts events back as closures that call the user's handlers on the calling
 * thread. RunCall refuses a second call while one runs, and drops the connection when a failure
 * leaves it unusable. The runner's hard abort cuts the link's socket to end a call stuck in the
 * SSH library.
 */
#include "platform/sftp/client/SftpClient.h"

#include "platform/sftp/client/CallRunner.h"
#include "platform/sftp/client/NameMask.h"
#include "platform/sftp/client/SftpSession.h"
#include "platform/sftp/client/SftpTransfers.h"
#include "platform/sftp/client/SshLink.h"

#include <QFileInfo>
#include <vector>

namespace platform::sftp {

using namespace client;
using namespace wire;

class TiphSFTP::Impl {
public:
    // The runner's hard-abort function is CutConnection. It runs on the calling thread from the
    // watchdog while the worker may be inside the link.
    explicit Impl(TiphSFTP* q) : q(q), runner([this] { CutConnection(); }) {}

    TiphSFTP* q;
    LinkSettings settings;
    QString remotePath;
    QString remoteFile;
    QString localFile;
    bool overwrite = false;
    std::unique_ptr<SshLink> link;
    std::unique_ptr<SftpSession> session;
    CallRunner runner;

    void CutConnection() {
        // Only the socket is cut. The link and session objects stay, so the blocked worker returns
        // with an error and RunCall then drops them.
        if (link) link->CutSocket();
    }

    void DropConnection() {
        // The session, whose stream was built on the link's channel, is released before the link.
        session.reset();
        link.reset();
    }

    bool Connected() const { return link && link->IsOpen() && session; }

    void RequireConnection() const {
        if (!Connected()) throw EiphSFTP(ErrorCodes::kNotConnected, QStringLiteral("Not connected to an SFTP server"));
    }

    // The path of name: as it stands when absolute, else below the working folder.
    QString Resolve(const QString& name) const {
        // Example: remotePath "/home/u" or "/home/u/" with name "a.txt" both give "/home/u/a.txt".
        // With an empty remotePath the name is sent as it stands.
        if (name.startsWith(u'/') || remotePath.isEmpty()) return name;
        return remotePath.endsWith(u'/') ? remotePath + name : remotePath + u'/' + name;
    }

    // Runs work on the worker thread while this thread keeps the window alive. A failure that
    // leaves the session out of step (time-out, lost connection, connection cut) drops it.
    // Calls after the logon wait only on SFTP answers, which the worker reads in short slices
    // while it watches for Interrupt; the logon waits inside the SSH library.
    void RunCall(const std::function<void()>& work, bool softAbortable = true) {
        // Checked before Run, which would otherwise reset the state of the call under way.
        if (runner.Running())
            throw EiphSFTP(ErrorCodes::kBusy, QStringLiteral("The SFTP client is busy with another operation"));
        try {
            runner.Run(settings.timeoutSeconds, softAbortable, work);
        } catch (const EiphSFTP& e) {
            // Other failures, such as a soft interrupt that finished before any cut or a server
            // status answer, keep the connection.
            if (e.Code() == ErrorCodes::kTimeout || e.Code() == ErrorCodes::kConnectionLost ||
                e.Code() == ErrorCodes::kProtocol || runner.LastCallCut() || (link && !link->IsOpen()))
                DropConnection();
            throw;
        }
    }

    // Worker side: hands an event to the calling thread.
    void PostLog(const QString& message) {
        // The message is copied because the closure runs later on the calling thread. The handler
        // is looked up at delivery, so one set during the call still fires.
        runner.Post([this, message] {
            if (!q->OnLog) return;
            TLogEvent event{1, message, QStringLiteral("Info")};
            q->OnLog(event);
        });
    }

    void PostCleanupError(int code, const QString& message) {
        runner.Post([this, code, message] {
            if (!q->OnError) return;
            // localFile and remoteFile are read at delivery time, on the calling thread.
            TErrorEvent event{code, message, localFile, remoteFile};
            q->OnError(event);
        });
    }

    TransferJob MakeJob(TTransferDirection direction) {
        TransferJob job;
        job.localFile = localFile;
        job.remotePath = Resolve(remoteFile);
        job.overwrite = overwrite;
        // The names are copied now, so the events report the files of this job even if a handler
        // changes the properties mid-call.
        const QString local = localFile;
        const QString remote = remoteFile;
        job.started = [this, direction, local, remote] {
            runner.Post([this, direction, local, remote] {
                if (!q->OnStartTransfer) return;
                TStartTransferEvent event{direction, local, remote};
                q->OnStartTransfer(event);
            });
        };
        // Shared so that every copy of the progress function compares against one last value. It
        // starts at -1, so the first report always posts.
        auto lastPercent = std::make_shared<int>(-1);
        job.progress = [this, direction, local, remote, lastPercent](qint64 done, qint64 total) {
            // Example: 250 of 1000 bytes gives 25. A total of 0 (an empty file) gives 100, and a
            // negative total gives 0. Equal percentages are not posted again.
            const int percent = total > 0 ? int(done * 100 / total) : (total == 0 ? 100 : 0);
            if (percent == *lastPercent) return;
            *lastPercent = percent;
            runner.Post([this, direction, local, remote, done, percent] {
                if (!q->OnTransfer) return;
                TTransferEvent event{direction, local, remote, done, percent, false};
                q->OnTransfer(event);
                // Cancel goes through RequestInterrupt, so it acts like Interrupt, grace period
                // included.
                if (event.Cancel) runner.RequestInterrupt();
            });
        };
        job.cleanupFailed = [this](int code, const QString& message) { PostCleanupError(code, message); };
        return job;
    }

    void ListEntries(const QString& folder, const QString& mask) {
        const std::string handle = session->OpenDir(folder);
        // ReadDir yields one batch per server answer and nullopt at the end. Each non-empty batch
        // becomes one posted closure.
        while (const auto batch = session->ReadDir(handle, folder)) {
            std::vector<TDirListEvent> entries;
            for (const SftpSession::NameEntry& item : *batch) {
                if (item.name == QLatin1String(".") || item.name == QLatin1String("..")) continue;
                if (!MatchesMask(item.name, mask)) continue;
                TDirListEvent e;
                e.FileName = item.name;
                e.DirEntry = item.longName;
                const Attributes& a = item.attrs;
                // When the attributes carry no type, a leading "d" of the long listing line marks
                // a folder.
                e.IsDir = a.HasType() ? a.IsDir() : e.DirEntry.startsWith(u'd');
                e.IsSymlink = a.IsLink();
                e.FileSize = qint64(a.size);
                // Without the modification-time flag, FileTime stays an invalid QDateTime.
                if (a.flags & AttrAcModTime) e.FileTime = QDateTime::fromSecsSinceEpoch(a.mtime);
                entries.push_back(std::move(e));
            }
            if (!entries.empty())
                runner.Post([this, entries = std::move(entries)]() mutable {
                    for (auto& e : entries)
                        if (q->OnDirList) q->OnDirList(e);
                });
        }
        session->Close(handle);
    }
};

TiphSFTP::TiphSFTP() : d(std::make_unique<Impl>(this)) {
    d->settings.compression = QStringLiteral("none");
    d->settings.timeoutSeconds = 60;
}

TiphSFTP::~TiphSFTP() {
    // Closes the link directly on the calling thread, outside the runner.
    if (d->link) d->link->Close();
}

QString TiphSFTP::SSHHost() const { return d->settings.host; }
void TiphSFTP::SetSSHHost(const QString& host) { d->settings.host = host; }
int TiphSFTP::SSHPort() const { return d->settings.port; }
void TiphSFTP::SetSSHPort(int port) { d->settings.port = port; }
QString TiphSFTP::SSHUser() const { return d->settings.user; }
void TiphSFTP::SetSSHUser(const QString& user) { d->settings.user = user; }
QString TiphSFTP::SSHPassword() const { return d->settings.password; }
void TiphSFTP::SetSSHPassword(const QString& password) { d->settings.password = password; }
TiphSSHAuthModes TiphSFTP::SSHAuthMode() const { return d->settings.authMode; }
void TiphSFTP::SetSSHAuthMode(TiphSSHAuthModes mode) { d->settings.authMode = mode; }
QString TiphSFTP::SSHPrivateKeyFile() const { return d->settings.privateKeyFile; }
void TiphSFTP::SetSSHPrivateKeyFile(const QString& path) { d->settings.privateKeyFile = path; }
QString TiphSFTP::SSHEncryptionAlgorithms() const { return d->settings.ciphers; }
void TiphSFTP::SetSSHEncryptionAlgorithms(const QString& list) { d->settings.ciphers = list; }
QString TiphSFTP::SSHCompressionAlgorithms() const { return d->settings.compression; }
void TiphSFTP::SetSSHCompressionAlgorithms(const QString& list) { d->settings.compression = list; }
int TiphSFTP::Timeout() const { return d->settings.timeoutSeconds; }
// Negative values become 0, which means no idle limit.
void TiphSFTP::SetTimeout(int seconds) { d->settings.timeoutSeconds = std::max(0, seconds); }
QString TiphSFTP::RemoteFile() const { return d->remoteFile; }
void TiphSFTP::SetRemoteFile(const QString& name) { d->remoteFile = name; }
QString TiphSFTP::LocalFile() const { return d->localFile; }
void TiphSFTP::SetLocalFile(const QString& path) { d->localFile = path; }
bool TiphSFTP::Overwrite() const { return d->overwrite; }
void TiphSFTP::SetOverwrite(bool overwrite) { d->overwrite = overwrite; }
bool TiphSFTP::Connected() const { return d->Connected(); }
QString TiphSFTP::RemotePath() const { return d->remotePath; }

void TiphSFTP::SetRemotePath(const QString& path) {
    // While disconnected, the path is stored unchecked. SSHLogon resolves it later.
    if (!d->Connected()) {
        d->remotePath = path;
        return;
    }
    // An empty path asks for the server's start folder ("."). A relative path is first joined to
    // the current folder.
    const QString target = path.isEmpty() ? QStringLiteral(".") : d->Resolve(path);
    QString resolved;
    d->RunCall([&] {
        resolved = d->session->RealPath(target);
        // The realpath result is checked with Stat, so a file name or a missing target is refused.
        if (!d->session->Stat(resolved).IsDir())
            throw EiphSFTP(ErrorCodes::kServerStatusBase + SftpNoSuchFile,
                           QStringLiteral("%1 is not a folder").arg(target));
    });
    // Assigned only after RunCall returns normally, so a failure keeps the old folder.
    d->remotePath = resolved;
}

void TiphSFTP::SSHLogon(const QString& host, int port) {
    if (d->Connected())
        throw EiphSFTP(ErrorCodes::kAlreadyConnected, QStringLiteral("Already connected to an SFTP server"));
    d->settings.host = host;
    d->settings.port = port;
    // Connected was false, so any leftover link or session belongs to a dead connection and is
    // released first.
    d->DropConnection();
    auto link = std::make_unique<SshLink>();
    // The link is stored before the call so that the hard abort can reach its socket while Open is
    // still running.
    d->link = std::move(link);
    // The worker gets its own copy, so setters called from handlers during the logon do not touch
    // what it reads.
    const LinkSettings settings = d->settings;
    QString start = d->remotePath;
    try {
        d->RunCall([&] {
            auto hostKeyCheck = [this](TSSHServerAuthenticationEvent& e) {
                if (OnSSHServerAuthentication) OnSSHServerAuthentication(e);
            };
            d->link->Open(settings, d->runner, hostKeyCheck, [this](const QString& m) { d->PostLog(m); });
            auto session = std::make_unique<SftpSession>(std::make_unique<ChannelStream>(d->link->Channel()), d->runner);
            session->Init();
            try {
                // An empty RemotePath becomes ".", so the server reports its start folder.
                start = session->RealPath(start.isEmpty() ? QStringLiteral(".") : start);
            } catch (const EiphSFTP& e) {
                // Codes below kServerStatusBase are the component's own failures (lost, timed out,
                // protocol) and end the logon. A server status keeps the requested folder.
                if (e.Code() < ErrorCodes::kServerStatusBase) throw;
                // A working folder the server does not know stays as set; later calls report it.
            }
            // The session is stored only after Init and RealPath succeed, so Connected stays false
            // until the logon is complete.
            d->session = std::move(session);
            d->PostLog(QStringLiteral("SFTP session started in %1").arg(start));
        }, false);
    } catch (...) {
        // Any failure, a handler's exception included, leaves no half-open link behind.
        d->DropConnection();
        throw;
    }
    // start is written by the worker, and it is read here only after Run has joined it.
    d->remotePath = start;
}

void TiphSFTP::SSHLogoff() {
    if (!d->link) return;
    bool told = true;
    QString reason;
    try {
        d->RunCall([&] {
            // The reason is taken from the link before Close. When Close fails and the link had no
            // error, a fixed text is used.
            reason = d->link->LastError();
            told = d->link->Close();
            if (!told && reason.isEmpty()) reason = QStringLiteral("the connection was already closed");
        });
    } catch (...) {
        d->DropConnection();
        throw;
    }
    // The connection is dropped before the throw, so Connected is false whether or not the server
    // was told.
    d->DropConnection();
    if (!told)
        throw EiphSFTP(ErrorCodes::kConnectionLost, QStringLiteral("Could not log off properly: %1").arg(reason));
}

void TiphSFTP::ListDirectory() {
    d->RequireConnection();
    // Folder and mask are copied now, so handlers changing RemotePath or RemoteFile during the
    // listing do not affect it.
    const QString folder = d->remotePath.isEmpty() ? QStringLiteral(".") : d->remotePath;
    const QString mask = d->remoteFile;
    d->RunCall([&] { d->ListEntries(folder, mask); });
}

void TiphSFTP::Upload() {
    d->RequireConnection();
    if (d->localFile.isEmpty() || d->remoteFile.isEmpty())
        throw EiphSFTP(ErrorCodes::kBadArgument, QStringLiteral("LocalFile and RemoteFile must both be set"));
    // The job is built on the calling thread and freezes the file names and Overwrite for this
    // transfer.
    TransferJob job = d->MakeJob(TTransferDirection::Upload);
    d->RunCall([&] { UploadFile(*d->session, d->runner, job); });
}

void TiphSFTP::Download() {
    d->RequireConnection();
    if (d->localFile.isEmpty() || d->remoteFile.isEmpty())
        throw EiphSFTP(ErrorCodes::kBadArgument, QStringLiteral("LocalFile and RemoteFile must both be set"));
    TransferJob job = d->MakeJob(TTransferDirection::Download);
    d->RunCall([&] { DownloadFile(*d->session, d->runner, job); });
}

void TiphSFTP::DeleteFile(const QString& name) {
    d->RequireConnection();
    const QString path = d->Resolve(name);
    d->RunCall([&] { d->session->Remove(path); });
}

void TiphSFTP::MakeDirectory(const QString& name) {
    d->RequireConnection();
    const QString path = d->Resolve(name);
    d->RunCall([&] { d->session->MakeDir(path); });
}

// Can come from a handler or a window event during a call. With no call running, RequestInterrupt
// ignores it.
void TiphSFTP::Interrupt() { d->runner.RequestInterrupt(); }

}  // namespace platform::sftp
