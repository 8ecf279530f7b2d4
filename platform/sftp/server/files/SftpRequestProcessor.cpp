/*
 * Decodes SFTP request packets and answers each with one reply, reaching the disk only through
 * RootedFileSystem. Handle demands an INIT first and answers it with the version and two
 * extensions; each later packet's type and id go to Requests::Dispatch, which reads fields with
 * Reader and builds replies with Writer. Open handles live in m_handles under counter-made decimal
 * names. Opens that create or truncate go through Upload objects in the shared ConnectionUploads,
 * and the other requests consult these so a name being uploaded behaves as the file being written.
 * A result's close flag ends the channel.
 */
#include "platform/sftp/server/files/SftpRequestProcessor.h"

#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/server/files/UploadFiles.h"
#include "platform/sftp/wire/SftpReader.h"
#include "platform/sftp/wire/SftpWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform::sftp {

using wire::Reader;
using wire::Writer;

// One client handle: a file, a listing (dir set) or an upload, each holding one budget descriptor.
struct SftpRequestProcessor::OpenHandle {
    // Members are destroyed in reverse order, so declaring this first returns the share only after
    // fd, dir and upload are gone.
    DescriptorBudget::Files descriptors;  // its share of the budget, given back last
    std::string clientPath;
    UniqueFd fd;
    // fdopendir takes fd's descriptor, fd is released, and closedir in the destructor closes it.
    DIR* dir = nullptr;  // owns fd's descriptor when set
    std::string realFolder;  // of a listing: the folder's real path
    // Of a listing: the connection's uploads in flight in the folder, given after its files, and
    // the names of those already given in place of a file.
    std::vector<ConnectionUploads::Listed> uploadsAfter;
    // Set once readdir has hit the end and the folder's uploads were gathered; readdir is not
    // called again.
    bool uploadsTaken = false;
    std::vector<std::string> uploadsGiven;
    bool canRead = false;
    bool canWrite = false;
    // A new or truncated file, written under a hidden name until its CLOSE.
    std::unique_ptr<Upload> upload;

    // The listing's descriptor first, then the upload's file, then fd.
    int Descriptor() const { return dir ? ::dirfd(dir) : upload ? upload->File() : fd.Get(); }

    ~OpenHandle() {
        if (dir) ::closedir(dir);
    }
};

namespace {

// What a request answers: a status code and the reason shown to the client, the status's own
// text when empty.
struct Status {
    // Implicit from an int, so Sftp* codes can be passed or returned wherever a Status is
    // expected.
    constexpr Status(int code, std::string_view reason = {}) : code(code), reason(reason) {}
    int code;
    std::string_view reason;
};

// A request that could not get a descriptor, from the process's limit or from the budget
// within it: a failure that says so, for the file it names may well be there.
constexpr Status kOutOfDescriptors{SftpFailure, "Too many open files on the server"};

// An upload the journal cannot record (its folder is not writable, its disk is full): refused,
// for a crash could leave its hidden file behind for good.
constexpr Status kUnrecorded{SftpFailure, "The server cannot record the upload"};

// EMFILE is the process's limit, ENFILE the system's.
bool IsOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// errno values not listed become a plain failure.
Status StatusFromErrno(int error) {
    if (IsOutOfDescriptors(error)) return kOutOfDescriptors;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return SftpNoSuchFile;
    case EACCES:
    case EPERM:
    case EROFS: return SftpPermissionDenied;
    default: return SftpFailure;
    }
}

// A lookup of a client path that failed answers as a missing object does (one outside the root
// answers alike), unless it ran short of descriptors: that says nothing about the object.
Status LookupFailure(int error) { return IsOutOfDescriptors(error) ? kOutOfDescriptors : Status(SftpNoSuchFile); }

// A code the protocol does not name (a program's own refusal) goes out as a failure.
std::string_view StatusText(int status) {
    // When the code has no text, the failure's text is used; StatusReply still sends the code
    // itself.
    const std::string_view text = wire::StatusText(static_cast<std::uint32_t>(status));
    return text.empty() ? wire::StatusText(SftpFailure) : text;
}

// Fields: id, code, message, then an empty language tag.
std::string StatusReply(std::uint32_t id, Status status) {
    return Writer(wire::FxpStatus)
        .U32(id)
        .U32(static_cast<std::uint32_t>(status.code))
        .String(status.reason.empty() ? StatusText(status.code) : status.reason)
        .String("")
        .Finish();
}

// A failed write or sync, with the system's reason ("No space left on device").
Status WriteFailure(int error) { return {StatusFromErrno(error).code, std::strerror(error)}; }

std::string HandleReply(std::uint32_t id, const std::string& handle) {
    return Writer(wire::FxpHandle).U32(id).String(handle).Finish();
}

// The mode keeps the file-type bits, which clients use to tell folders from files. Times are cut
// to 32 bits.
wire::Attributes AttributesOf(const struct stat& st) {
    wire::Attributes a;
    a.flags = wire::AttrSize | wire::AttrUidGid | wire::AttrPermissions | wire::AttrAcModTime;
    a.size = static_cast<std::uint64_t>(st.st_size);
    a.uid = st.st_uid;
    a.gid = st.st_gid;
    a.permissions = st.st_mode;
    a.atime = static_cast<std::uint32_t>(st.st_atime);
    a.mtime = static_cast<std::uint32_t>(st.st_mtime);
    return a;
}

std::string AttrsReply(std::uint32_t id, const struct stat& st) {
    return Writer(wire::FxpAttrs).U32(id).Attrs(AttributesOf(st)).Finish();
}

// The "ls -l" line clients show for a listing entry.
std::string LongName(const std::string& name, const struct stat& st) {
    // Ten characters and the NUL: the type, then nine permission letters.
    char mode[11] = "----------";
    if (S_ISDIR(st.st_mode)) mode[0] = 'd';
    else if (S_ISLNK(st.st_mode)) mode[0] = 'l';
    else if (!S_ISREG(st.st_mode)) mode[0] = '?';
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        // 0400 >> i walks from owner-read (i = 0) down to other-execute (i = 8, which is 01).
        if (st.st_mode & (0400 >> i)) mode[i + 1] = rwx[i];
    }
    struct tm when {};
    const time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &when);
    char date[32];
    // Entries within 180 days either way show the time; older or future ones show the year.
    const bool recent = std::labs(static_cast<long>(::time(nullptr) - mtime)) < 180L * 24 * 3600;
    std::strftime(date, sizeof date, recent ? "%b %e %H:%M" : "%b %e  %Y", &when);
    char line[128];
    // The name is appended after the fixed-size buffer, so it is never cut.
    std::snprintf(line, sizeof line, "%s %3lu %-8u %-8u %8lld %s ", mode, static_cast<unsigned long>(st.st_nlink),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), static_cast<long long>(st.st_size),
                  date);
    return line + name;
}

// The component's Flags bits for the SFTP open flags (truncate and exclusive swap places).
int ComponentFlags(std::uint32_t pflags) {
    int flags = 0;
    if (pflags & wire::FxfRead) flags |= FileOpenRead;
    if (pflags & wire::FxfWrite) flags |= FileOpenWrite;
    if (pflags & wire::FxfAppend) flags |= FileOpenAppend;
    if (pflags & wire::FxfCreat) flags |= FileOpenCreate;
    if (pflags & wire::FxfExcl) flags |= FileOpenExclusive;
    if (pflags & wire::FxfTrunc) flags |= FileOpenTruncate;
    return flags;
}

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A failed fstat counts as not regular.
bool IsRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void ClearNonBlocking(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
}

}  // namespace

// The handlers of the individual requests.
class SftpRequestProcessor::Requests {
public:
    explicit Requests(SftpRequestProcessor& p) : m_p(p) {}

    // Takes the budget's descriptor for a handle's file. The folder of an upload is held by
    // UploadFolders, which takes its own descriptor for all uploads into that folder.
    DescriptorBudget::Files TakeHandleDescriptors() {
        // m_takeFiles, when set, replaces the process-wide budget. An empty result means no
        // descriptor is left.
        return m_p.m_takeFiles ? m_p.m_takeFiles(1) : DescriptorBudget::Process().TakeFiles(1);
    }

    // Each handler reads its own fields after the id. SYMLINK is always refused, and unknown types
    // get OP_UNSUPPORTED rather than ending the session.
    std::string Dispatch(std::uint8_t type, std::uint32_t id, Reader& r) {
        switch (type) {
        case wire::FxpOpen: return Open(id, r);
        case wire::FxpClose: return Close(id, r);
        case wire::FxpRead: return Read(id, r);
        case wire::FxpWrite: return Write(id, r);
        case wire::FxpStat: return Stat(id, r, true);
        case wire::FxpLstat: return Stat(id, r, false);
        case wire::FxpFstat: return Fstat(id, r);
        case wire::FxpSetstat: return Setstat(id, r);
        case wire::FxpFsetstat: return Fsetstat(id, r);
        case wire::FxpOpendir: return Opendir(id, r);
        case wire::FxpReaddir: return Readdir(id, r);
        case wire::FxpRemove: return Remove(id, r);
        case wire::FxpMkdir: return Mkdir(id, r);
        case wire::FxpRmdir: return Rmdir(id, r);
        case wire::FxpRealpath: return Realpath(id, r);
        case wire::FxpRename: return Rename(id, r, false);
        case wire::FxpReadlink: return Readlink(id, r);
        case wire::FxpSymlink: return StatusReply(id, SftpPermissionDenied);
        case wire::FxpExtended: return Extended(id, r);
        default: return StatusReply(id, SftpOpUnsupported);
        }
    }

private:
    SftpRequestProcessor& m_p;

    // Relative paths resolve against the home folder: "x" with home "/data" gives "/data/x".
    std::optional<std::string> ClientPath(std::string_view path) const {
        return RootedFileSystem::Normalize(path, m_p.m_home);
    }

    // The entry a client path names; a path no file name can hold names none.
    RootedFileSystem::Entry EntryOf(const std::optional<std::string>& clientPath) const {
        // A path that failed normalisation (it held a NUL byte) is answered as ENOENT.
        return clientPath ? m_p.m_fs.ResolveEntry(*clientPath) : RootedFileSystem::Entry{.error = ENOENT};
    }

    // Names compare as strings, so "01" does not find handle "1".
    OpenHandle* Find(std::string_view handle) const {
        auto it = m_p.m_handles.find(std::string(handle));
        return it == m_p.m_handles.end() ? nullptr : it->second.get();
    }

    // The events hear of the open twice. Before it, the listener may refuse by setting StatusCode;
    // after it, they get the outcome and the handle name.
    std::string Open(std::uint32_t id, Reader& r) {
        auto path = r.String();
        auto pflags = r.U32();
        auto attrs = r.Attrs();
        if (!path || !pflags || !attrs) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);

        FileOpenEvent event;
        event.ConnectionId = m_p.m_connectionId;
        event.User = m_p.m_user;
        event.Path = Text(clientPath ? *clientPath : *path);
        // Bits 1, 2 and 4 follow the read, write and append open flags.
        event.DesiredAccess = (*pflags & wire::FxfRead ? 0x01 : 0) | (*pflags & wire::FxfWrite ? 0x02 : 0) |
                              (*pflags & wire::FxfAppend ? 0x04 : 0);
        event.Flags = ComponentFlags(*pflags);
        if (attrs->flags & wire::AttrSize) event.FileSize = static_cast<std::int64_t>(attrs->size);
        if (attrs->flags & wire::AttrPermissions) event.FilePermissions = static_cast<int>(attrs->permissions);
        if (attrs->flags & wire::AttrAcModTime) {
            event.FileATime = attrs->atime;
            event.FileMTime = attrs->mtime;
        }
        if (m_p.m_events) m_p.m_events->FileOpen(event);
        // A refusal answers at once with the listener's code. No file is touched and no second
        // event is sent.
        if (event.StatusCode != SftpOk) return StatusReply(id, event.StatusCode);

        Status status = SftpOk;
        std::unique_ptr<OpenHandle> handle;
        DescriptorBudget::Files descriptors;
        // Checks run in this order: an unusable path, the handle limit, the descriptor budget, and
        // only then the disk.
        if (!clientPath) status = SftpNoSuchFile;
        else if (m_p.m_handles.size() >= kMaxHandles) status = SftpFailure;
        else if (!(descriptors = TakeHandleDescriptors()))
            status = kOutOfDescriptors;
        else handle = OpenFile(*clientPath, *pflags, *attrs, status);
        if (handle) handle->descriptors = std::move(descriptors);

        std::string name;
        if (handle) {
            // Names come from a counter that only grows here, so none is reused while it is valid.
            name = std::to_string(m_p.m_nextHandle++);
            m_p.m_handles.emplace(name, std::move(handle));
        }
        event.BeforeExec = false;
        event.StatusCode = status.code;
        event.Handle = QString::fromStdString(name);
        if (m_p.m_events) m_p.m_events->FileOpen(event);
        return status.code == SftpOk ? HandleReply(id, name) : StatusReply(id, status);
    }

    // There are three routes. A name this connection is uploading is handled first. A read-only
    // open needs an existing regular file. A write either edits an existing file in place or
    // starts an upload under a hidden name.
    std::unique_ptr<OpenHandle> OpenFile(const std::string& clientPath, std::uint32_t pflags,
                                         const wire::Attributes& attrs, Status& status) {
        auto handle = std::make_unique<OpenHandle>();
        handle->clientPath = clientPath;
        handle->canRead = (pflags & wire::FxfRead) != 0;
        const bool writing = (pflags & (wire::FxfWrite | wire::FxfAppend)) != 0;
        // When the name is an upload in flight, its own status decides and the disk is not
        // consulted.
        if (OpenUploadInFlight(clientPath, pflags, *handle, status)) return status.code == SftpOk ? std::move(handle) : nullptr;
        if (!writing) {
            handle->fd = m_p.m_fs.OpenExisting(clientPath, O_RDONLY);
            // Folders, devices and other non-regular objects are refused as failures.
            if (!handle->fd.Valid()) return Fail(status, StatusFromErrno(errno));
            if (!IsRegularFile(handle->fd.Get())) return Fail(status, SftpFailure);
            // A non-writing open can read even if the client set neither flag.
            handle->canRead = true;
            return handle;
        }
        handle->canWrite = true;
        auto entry = m_p.m_fs.ResolveEntry(clientPath);
        if (!entry) return Fail(status, LookupFailure(entry.error));
        const int folder = entry.folder.Get();
        const char* name = entry.name.c_str();

        // An existing name counts only when what it leads to lies inside the root.
        struct stat existing {};
        // fstatat follows links, so existing describes the target, and a dangling link counts as
        // missing.
        bool exists = ::fstatat(folder, name, &existing, 0) == 0;
        if (exists) {
            // An O_PATH descriptor lets the target's real path be checked without reading it. A
            // link leading out of the root makes the name count as not existing.
            UniqueFd target(::openat(folder, name, O_PATH | O_CLOEXEC));
            if (!target.Valid() && IsOutOfDescriptors(errno)) return Fail(status, kOutOfDescriptors);
            exists = target.Valid() && m_p.m_fs.FdIsReachable(target.Get());
        }
        if (exists && S_ISDIR(existing.st_mode)) return Fail(status, SftpFailure);
        // Create with exclusive fails on an existing name, as O_CREAT|O_EXCL would.
        if (exists && (pflags & wire::FxfCreat) && (pflags & wire::FxfExcl)) return Fail(status, SftpFailure);
        if (!exists && !(pflags & wire::FxfCreat)) return Fail(status, SftpNoSuchFile);

        const int append = (pflags & wire::FxfAppend) ? O_APPEND : 0;
        // Without truncation the data is kept, so writes go straight into the file.
        if (exists && !(pflags & wire::FxfTrunc)) {
            // Writing into an existing file keeps its content: written in place.
            const int access = handle->canRead ? O_RDWR : O_WRONLY;
            // O_NONBLOCK applies only to the open; it is cleared once the object is known to be a
            // regular file inside the root.
            handle->fd.Reset(::openat(folder, name, access | append | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
            if (!handle->fd.Valid()) return Fail(status, StatusFromErrno(errno));
            // The name may have changed since the fstatat above, so the opened descriptor is
            // checked again.
            if (!m_p.m_fs.FdIsReachable(handle->fd.Get())) return Fail(status, SftpNoSuchFile);
            if (!IsRegularFile(handle->fd.Get())) return Fail(status, SftpFailure);
            ClearNonBlocking(handle->fd.Get());
            return handle;
        }

        // A new or truncated file is written under a hidden name, recorded in the journal while it
        // is written, and appears whole on close.
        mode_t mode = 0666;
        // The client's permission bits win, then those of the file being replaced, then 0666.
        if (attrs.flags & wire::AttrPermissions) mode = attrs.permissions & 0777;
        else if (exists) mode = existing.st_mode & 0777;
        Upload::Started started =
            Upload::Start(*m_p.m_uploads, m_p.m_fs, std::move(entry), append, mode, (pflags & wire::FxfExcl) != 0);
        // A failure to record gets its own reason; any other failure maps its errno.
        if (!started.upload) return Fail(status, started.unrecorded ? kUnrecorded : StatusFromErrno(started.error));
        handle->upload = std::move(started.upload);
        return handle;
    }

    // Runs fn with this connection's upload in flight that the client path names; false when
    // there is none.
    bool WithUploadInFlight(const std::string& clientPath, const std::function<void(Upload&)>& fn) {
        // Checking Empty() first avoids opening the parent folder when nothing is in flight.
        if (m_p.m_uploads->Empty()) return false;
        const auto entry = m_p.m_fs.ResolveEntry(clientPath);
        return entry && m_p.m_uploads->With(entry.folder.Get(), entry.name, fn);
    }

    // OPEN of a name this connection is uploading: the file being written is opened, to read
    // or to write in place (truncated when asked). Whether the name is such an upload.
    bool OpenUploadInFlight(const std::string& clientPath, std::uint32_t pflags, OpenHandle& handle, Status& status) {
        const bool writing = (pflags & (wire::FxfWrite | wire::FxfAppend)) != 0;
        return WithUploadInFlight(clientPath, [&](Upload& upload) {
            // A name being uploaded counts as taken for an exclusive create.
            if ((pflags & wire::FxfCreat) && (pflags & wire::FxfExcl)) {
                status = SftpFailure;
                return;
            }
            const int access = !writing ? O_RDONLY : handle.canRead ? O_RDWR : O_WRONLY;
            handle.fd = upload.Reopen(access | ((pflags & wire::FxfAppend) ? O_APPEND : 0));
            // Only writing opens truncate. A failed reopen or truncate leaves no descriptor, and
            // the non-OK status makes OpenFile return null.
            if (!handle.fd.Valid() || (writing && (pflags & wire::FxfTrunc) && ::ftruncate(handle.fd.Get(), 0) != 0)) {
                status = StatusFromErrno(errno);
                handle.fd.Reset();
                return;
            }
            // A read-only open is always readable; a writing one is readable only if FxfRead was
            // asked.
            handle.canRead = handle.canRead || !writing;
            handle.canWrite = writing;
            status = SftpOk;
        });
    }

    // Sets the status and returns null, so each failure in OpenFile fits in one return.
    static std::unique_ptr<OpenHandle> Fail(Status& status, Status value) {
        status = value;
        return nullptr;
    }

    // The handle leaves the table before anything can fail, so even a failed close frees its name,
    // and a second CLOSE gets a failure.
    std::string Close(std::uint32_t id, Reader& r) {
        auto handleName = r.String();
        if (!handleName) return StatusReply(id, SftpBadMessage);
        auto it = m_p.m_handles.find(std::string(*handleName));
        if (it == m_p.m_handles.end()) return StatusReply(id, SftpFailure);
        std::unique_ptr<OpenHandle> handle = std::move(it->second);
        m_p.m_handles.erase(it);
        // A listing is closed by the OpenHandle destructor and sends no close event.
        if (handle->dir) return StatusReply(id, SftpOk);

        Status status = SftpOk;
        if (handle->upload) {
            // Commit returns an errno. ENOENT answers as a missing file; any other error answers
            // with the system's reason.
            if (const int error = handle->upload->Commit(m_p.m_fs))
                status = error == ENOENT ? Status(SftpNoSuchFile) : WriteFailure(error);
        } else if (::close(handle->fd.Release()) != 0) {
            status = SftpFailure;
        }
        FileCloseEvent event;
        event.ConnectionId = m_p.m_connectionId;
        event.User = m_p.m_user;
        event.Path = Text(handle->clientPath);
        event.Handle = Text(*handleName);
        event.StatusCode = status.code;
        // The handle and its descriptors are destroyed before the listener hears of the close.
        handle.reset();
        if (m_p.m_events) m_p.m_events->FileClose(event);
        return StatusReply(id, status);
    }

    std::string Read(std::uint32_t id, Reader& r) {
        auto handleName = r.String();
        auto offset = r.U64();
        auto length = r.U32();
        if (!handleName || !offset || !length) return StatusReply(id, SftpBadMessage);
        OpenHandle* handle = Find(*handleName);
        if (!handle || handle->dir || !handle->canRead) return StatusReply(id, SftpFailure);
        // An offset above INT64_MAX cannot fit in off_t and reads as end of file.
        if (*offset > static_cast<std::uint64_t>(INT64_MAX)) return StatusReply(id, SftpEof);
        // The file is read straight into the reply.
        const std::size_t wanted = std::min(*length, kMaxReadLength);
        // The extra 8 bytes hold the id and the string's length field.
        Writer reply(wire::FxpData, wanted + 8);
        reply.U32(id);
        char* data = reply.OpenString(wanted);
        ssize_t n;
        do {
            n = ::pread(handle->Descriptor(), data, wanted, static_cast<off_t>(*offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return StatusReply(id, StatusFromErrno(errno));
        // Zero bytes read means end of file, except that a request for zero bytes is answered with
        // OK.
        if (n == 0) return StatusReply(id, wanted == 0 ? SftpOk : SftpEof);
        // The string's length is set to the bytes actually read.
        return reply.CloseString(static_cast<std::size_t>(n)).Finish();
    }

    std::string Write(std::uint32_t id, Reader& r) {
        auto handleName = r.String();
        auto offset = r.U64();
        auto data = r.String();
        if (!handleName || !offset || !data) return StatusReply(id, SftpBadMessage);
        OpenHandle* handle = Find(*handleName);
        if (!handle || handle->dir || !handle->canWrite) return StatusReply(id, SftpFailure);
        // Once a write to an upload has failed, later writes answer with that error and do not
        // touch the file.
        if (handle->upload && handle->upload->Failure()) return StatusReply(id, WriteFailure(handle->upload->Failure()));
        const int error = WriteAt(handle->Descriptor(), *data, *offset);
        if (error == 0) return StatusReply(id, SftpOk);
        // The upload remembers this error for the writes that follow.
        if (handle->upload) handle->upload->Fail(error);
        return StatusReply(id, WriteFailure(error));
    }

    // Writes all of data at offset; 0, or the errno of the failure.
    static int WriteAt(int fd, std::string_view data, std::uint64_t offset) {
        // The end of the write must fit in off_t; otherwise the write fails with EFBIG.
        if (offset > static_cast<std::uint64_t>(INT64_MAX) - data.size()) return EFBIG;
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // If pwrite writes nothing for a nonempty buffer, this is reported as ENOSPC instead
            // of looping.
            if (n <= 0) return n < 0 ? errno : ENOSPC;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // STAT follows links and LSTAT does not. "/" is always followed, since it has no parent entry.
    // A name being uploaded answers with the file being written when its Stat succeeds.
    std::string Stat(std::uint32_t id, Reader& r, bool follow) {
        auto path = r.String();
        if (!path) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        if (!clientPath) return StatusReply(id, SftpNoSuchFile);
        struct stat st {};
        int inFlight = -1;
        if (WithUploadInFlight(*clientPath, [&](Upload& upload) { inFlight = upload.Stat(st); }) && inFlight == 0)
            return AttrsReply(id, st);
        if (follow || *clientPath == "/") {
            // O_PATH needs no read permission and is enough for fstat.
            UniqueFd fd = m_p.m_fs.OpenExisting(*clientPath, O_PATH);
            if (!fd.Valid()) return StatusReply(id, LookupFailure(errno));
            if (::fstat(fd.Get(), &st) != 0) return StatusReply(id, SftpNoSuchFile);
            return AttrsReply(id, st);
        }
        auto entry = m_p.m_fs.ResolveEntry(*clientPath);
        if (!entry) return StatusReply(id, LookupFailure(entry.error));
        // A symbolic link is described as the link itself.
        if (::fstatat(entry.folder.Get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return StatusReply(id, SftpNoSuchFile);
        return AttrsReply(id, st);
    }

    std::string Fstat(std::uint32_t id, Reader& r) {
        auto handleName = r.String();
        if (!handleName) return StatusReply(id, SftpBadMessage);
        OpenHandle* handle = Find(*handleName);
        struct stat st {};
        // Works on files, listings and uploads alike through Descriptor().
        if (!handle || ::fstat(handle->Descriptor(), &st) != 0) return StatusReply(id, SftpFailure);
        return AttrsReply(id, st);
    }

    // Applies the attributes to an open object. Ownership is not changed; the mode is limited
    // to the permission bits, so no client can make a set-user-ID file.
    static Status ApplyAttributes(int fd, int writableFd, const wire::Attributes& attrs) {
        // Owner and group are never changed. That part succeeds only when it names the current
        // owner and group.
        if (attrs.flags & wire::AttrUidGid) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return StatusFromErrno(errno);
            if (st.st_uid != attrs.uid || st.st_gid != attrs.gid) return SftpPermissionDenied;
        }
        if (attrs.flags & wire::AttrSize) {
            // A size change needs a writable descriptor; read-only handles are refused.
            if (writableFd < 0) return SftpPermissionDenied;
            if (attrs.size > static_cast<std::uint64_t>(INT64_MAX)) return SftpFailure;
            if (::ftruncate(writableFd, static_cast<off_t>(attrs.size)) != 0) return StatusFromErrno(errno);
        }
        if (attrs.flags & wire::AttrPermissions) {
            // Masking with 0777 also drops the set-group-ID and sticky bits.
            if (::fchmod(fd, attrs.permissions & 0777) != 0) return StatusFromErrno(errno);
        }
        if (attrs.flags & wire::AttrAcModTime) {
            // Nanoseconds are zero, since these attributes carry whole seconds.
            struct timespec times[2] = {{static_cast<time_t>(attrs.atime), 0}, {static_cast<time_t>(attrs.mtime), 0}};
            if (::futimens(fd, times) != 0) return StatusFromErrno(errno);
        }
        // Attributes apply in this order and the first failure stops the rest. Those already
        // applied stay.
        return SftpOk;
    }

    std::string Setstat(std::uint32_t id, Reader& r) {
        auto path = r.String();
        auto attrs = r.Attrs();
        if (!path || !attrs) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        if (!clientPath) return StatusReply(id, SftpNoSuchFile);
        Status inFlight = SftpOk;
        // For a name being uploaded, the attributes go to the file being written, which is
        // writable, so a size truncates it.
        if (WithUploadInFlight(*clientPath, [&](Upload& upload) { inFlight = ApplyAttributes(upload.File(), upload.File(), *attrs); }))
            return StatusReply(id, inFlight);
        UniqueFd fd = m_p.m_fs.OpenExisting(*clientPath, O_RDONLY);
        if (!fd.Valid()) return StatusReply(id, StatusFromErrno(errno));
        // The root and folders holding protected files keep their attributes.
        if (m_p.m_fs.IsGuardedFolder(fd.Get())) return StatusReply(id, SftpPermissionDenied);
        UniqueFd writable;
        if (attrs->flags & wire::AttrSize) {
            if (!IsRegularFile(fd.Get())) return StatusReply(id, SftpFailure);
            // The writable open is made only for a size change, so a chmod of a read-only file
            // still works.
            writable = m_p.m_fs.OpenExisting(*clientPath, O_WRONLY);
            if (!writable.Valid()) return StatusReply(id, StatusFromErrno(errno));
        }
        return StatusReply(id, ApplyAttributes(fd.Get(), writable.Get(), *attrs));
    }

    std::string Fsetstat(std::uint32_t id, Reader& r) {
        auto handleName = r.String();
        auto attrs = r.Attrs();
        if (!handleName || !attrs) return StatusReply(id, SftpBadMessage);
        OpenHandle* handle = Find(*handleName);
        if (!handle) return StatusReply(id, SftpFailure);
        // Guarded folders are refused through handles too, including those from OPENDIR.
        if (m_p.m_fs.IsGuardedFolder(handle->Descriptor())) return StatusReply(id, SftpPermissionDenied);
        // Only handles opened for writing may change the size.
        const int writable = handle->canWrite ? handle->Descriptor() : -1;
        return StatusReply(id, ApplyAttributes(handle->Descriptor(), writable, *attrs));
    }

    std::string Opendir(std::uint32_t id, Reader& r) {
        auto path = r.String();
        if (!path) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        if (!clientPath) return StatusReply(id, SftpNoSuchFile);
        // Listings count against the same handle limit and descriptor budget as files.
        if (m_p.m_handles.size() >= kMaxHandles) return StatusReply(id, SftpFailure);
        DescriptorBudget::Files descriptors = TakeHandleDescriptors();
        if (!descriptors) return StatusReply(id, kOutOfDescriptors);
        UniqueFd fd = m_p.m_fs.OpenExisting(*clientPath, O_RDONLY | O_DIRECTORY);
        if (!fd.Valid()) return StatusReply(id, StatusFromErrno(errno));
        auto handle = std::make_unique<OpenHandle>();
        handle->descriptors = std::move(descriptors);
        handle->clientPath = *clientPath;
        // Protected names are filtered by the folder's real path while listing.
        handle->realFolder = RootedFileSystem::FdRealPath(fd.Get());
        handle->dir = ::fdopendir(fd.Get());
        if (!handle->dir) return StatusReply(id, StatusFromErrno(errno));
        // fdopendir now owns the descriptor; Release stops UniqueFd from closing it too. If
        // fdopendir fails, fd still owns and closes it.
        fd.Release();
        const std::string name = std::to_string(m_p.m_nextHandle++);
        m_p.m_handles.emplace(name, std::move(handle));
        return HandleReply(id, name);
    }

    // Answers up to 100 entries per call. The folder's names come first, then this connection's
    // uploads whose names are absent on disk, then EOF.
    std::string Readdir(std::uint32_t id, Reader& r) {
        auto handleName = r.String();
        if (!handleName) return StatusReply(id, SftpBadMessage);
        OpenHandle* handle = Find(*handleName);
        if (!handle || !handle->dir) return StatusReply(id, SftpFailure);
        using Item = ConnectionUploads::Listed;
        std::vector<Item> items;
        const int folder = ::dirfd(handle->dir);
        // readdir stops at 100 items or once an earlier call reached the folder's end.
        while (items.size() < 100 && !handle->uploadsTaken) {
            errno = 0;
            const dirent* entry = ::readdir(handle->dir);
            if (!entry) {
                // An error fails the request only when nothing was gathered; otherwise the items
                // so far are sent.
                if (errno != 0 && items.empty()) return StatusReply(id, StatusFromErrno(errno));
                if (errno != 0) break;
                // After the files: this connection's uploads in flight that no file of their name
                // stood for.
                handle->uploadsTaken = true;
                // Uploads already shown in place of a file are skipped, and so are those whose
                // name now exists, so no name appears twice.
                for (Item& upload : m_p.m_uploads->In(folder)) {
                    const auto& given = handle->uploadsGiven;
                    struct stat st {};
                    if (std::find(given.begin(), given.end(), upload.name) == given.end() &&
                        ::fstatat(folder, upload.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                        handle->uploadsAfter.push_back(std::move(upload));
                }
                break;
            }
            const std::string name = entry->d_name;
            // Hidden upload files and protected names are left out, as they are everywhere else.
            if (name == "." || name == ".." || RootedFileSystem::IsUploadName(name)) continue;
            if (m_p.m_fs.IsProtected(RootedFileSystem::JoinName(handle->realFolder, name))) continue;
            Item item{name, {}};
            // A name this connection is uploading shows the file being written.
            int inFlight = -1;
            // A name being uploaded shows the file being written and is recorded in uploadsGiven.
            if (m_p.m_uploads->With(folder, name, [&](Upload& upload) { inFlight = upload.Stat(item.st); }) && inFlight == 0) {
                handle->uploadsGiven.push_back(name);
            } else if (::fstatat(folder, name.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            items.push_back(std::move(item));
        }
        while (items.size() < 100 && !handle->uploadsAfter.empty()) {
            // Taken from the back, so uploads come out in reverse of In()'s order.
            items.push_back(std::move(handle->uploadsAfter.back()));
            handle->uploadsAfter.pop_back();
        }
        // No items means end of listing, and every later READDIR on this handle says so too.
        if (items.empty()) return StatusReply(id, SftpEof);
        Writer w(wire::FxpName);
        w.U32(id).U32(static_cast<std::uint32_t>(items.size()));
        // Each entry holds the name, the ls-style line and the attributes.
        for (const Item& item : items) w.String(item.name).String(LongName(item.name, item.st)).Attrs(AttributesOf(item.st));
        return w.Finish();
    }

    // Like Open, this sends events before and after, and the listener can refuse. A name being
    // uploaded is dropped through its Upload instead of unlinking anything on disk.
    std::string Remove(std::uint32_t id, Reader& r) {
        auto path = r.String();
        if (!path) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        FileRemoveEvent event;
        event.ConnectionId = m_p.m_connectionId;
        event.User = m_p.m_user;
        event.Path = Text(clientPath ? *clientPath : *path);
        if (m_p.m_events) m_p.m_events->FileRemove(event);
        if (event.StatusCode != SftpOk) return StatusReply(id, event.StatusCode);

        Status status = SftpOk;
        auto entry = EntryOf(clientPath);
        if (!entry) status = LookupFailure(entry.error);
        else if (m_p.m_uploads->With(entry.folder.Get(), entry.name, [](Upload& upload) { upload.Remove(); })) status = SftpOk;
        else if (::unlinkat(entry.folder.Get(), entry.name.c_str(), 0) != 0) status = StatusFromErrno(errno);
        event.BeforeExec = false;
        event.StatusCode = status.code;
        if (m_p.m_events) m_p.m_events->FileRemove(event);
        return StatusReply(id, status);
    }

    std::string Mkdir(std::uint32_t id, Reader& r) {
        auto path = r.String();
        auto attrs = r.Attrs();
        if (!path || !attrs) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        // The root answers with a failure, not the no-such-file that ResolveEntry would give.
        if (clientPath && *clientPath == "/") return StatusReply(id, SftpFailure);
        auto entry = EntryOf(clientPath);
        if (!entry) return StatusReply(id, LookupFailure(entry.error));
        // Without permissions from the client, the mode is 0777.
        const mode_t mode = (attrs->flags & wire::AttrPermissions) ? (attrs->permissions & 0777) : 0777;
        if (::mkdirat(entry.folder.Get(), entry.name.c_str(), mode) != 0) return StatusReply(id, StatusFromErrno(errno));
        return StatusReply(id, SftpOk);
    }

    std::string Rmdir(std::uint32_t id, Reader& r) {
        auto path = r.String();
        if (!path) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        auto entry = EntryOf(clientPath);
        if (!entry) return StatusReply(id, LookupFailure(entry.error));
        if (::unlinkat(entry.folder.Get(), entry.name.c_str(), AT_REMOVEDIR) == 0) return StatusReply(id, SftpOk);
        // POSIX allows either errno for a non-empty folder.
        if (errno != ENOTEMPTY && errno != EEXIST) return StatusReply(id, StatusFromErrno(errno));
        // A folder that holds nothing but the files of uploads a crash ended looks empty to
        // clients: those files go with it.
        const int notEmpty = errno;
        // O_NOFOLLOW keeps a symbolic link in the folder's place from being followed.
        UniqueFd folder(::openat(entry.folder.Get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // If the leftovers cannot all be removed, the first not-empty error is answered.
        if (!folder.Valid() || !RemoveLeftUploads(folder.Get(), m_p.m_uploads->Journal()))
            return StatusReply(id, StatusFromErrno(notEmpty));
        if (::unlinkat(entry.folder.Get(), entry.name.c_str(), AT_REMOVEDIR) != 0)
            return StatusReply(id, StatusFromErrno(errno));
        return StatusReply(id, SftpOk);
    }

    // One entry: the name as both file name and long name, with empty attributes.
    std::string NameReply(std::uint32_t id, const std::string& name) {
        return Writer(wire::FxpName).U32(id).U32(1).String(name).String(name).Attrs(wire::Attributes{}).Finish();
    }

    // Lexical only: the path need not exist and links are not followed, so the real root never
    // shows.
    std::string Realpath(std::uint32_t id, Reader& r) {
        auto path = r.String();
        if (!path) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        if (!clientPath) return StatusReply(id, SftpNoSuchFile);
        return NameReply(id, *clientPath);
    }

    // replace is false for plain RENAME, which refuses an existing target, and true for the
    // posix-rename extension.
    std::string Rename(std::uint32_t id, Reader& r, bool replace) {
        auto from = r.String();
        auto to = r.String();
        if (!from || !to) return StatusReply(id, SftpBadMessage);
        const auto fromPath = ClientPath(*from);
        const auto toPath = ClientPath(*to);
        // A missing source is reported before the target is looked at.
        auto source = EntryOf(fromPath);
        if (!source) return StatusReply(id, LookupFailure(source.error));
        auto target = EntryOf(toPath);
        // A name this connection is uploading: the upload goes on under the new name.
        int moved = 0;
        if (m_p.m_uploads->With(source.folder.Get(), source.name, [&](Upload& upload) {
                // An unusable target passes its lookup error to the reply.
                moved = target ? upload.Rename(m_p.m_fs, std::move(target), replace) : target.error;
            }))
            return StatusReply(id, moved == 0 ? Status(SftpOk) : StatusFromErrno(moved));
        struct stat st {};
        // The source must exist as a name; a link is renamed as the link itself.
        if (::fstatat(source.folder.Get(), source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return StatusReply(id, SftpNoSuchFile);
        if (!target) return StatusReply(id, LookupFailure(target.error));
        // Over a name this connection is uploading: a plain rename finds it taken; a replacing
        // one ends that upload, as a REMOVE would.
        bool taken = false;
        m_p.m_uploads->With(target.folder.Get(), target.name, [&](Upload& upload) {
            taken = !replace;
            if (replace) upload.Remove();
        });
        if (taken) return StatusReply(id, SftpFailure);
        const bool folder = S_ISDIR(st.st_mode);
        // A folder that holds a protected file cannot be moved.
        if (folder && m_p.m_fs.HoldsProtected(source.realPath)) return StatusReply(id, SftpPermissionDenied);
        // The journal's entries of uploads into a folder follow it.
        const UploadJournal* journal = folder ? m_p.m_uploads->Journal() : nullptr;
        std::unique_lock<std::mutex> recording;
        // The journal's path lock is held from the rename through MoveFolder, until the function
        // returns.
        if (journal) recording = std::unique_lock(journal->PathLock());
        if (RootedFileSystem::Rename(source.folder.Get(), source.name, target.folder.Get(), target.name, !replace) != 0)
            return StatusReply(id, StatusFromErrno(errno));
        if (journal) {
            const auto movedFrom = m_p.m_fs.ClientPathOf(source.realPath);
            const auto movedTo = m_p.m_fs.ClientPathOf(target.realPath);
            // If either side lies outside the root, the journal is left unchanged.
            if (movedFrom && movedTo) journal->MoveFolder(*movedFrom, *movedTo);
        }
        return StatusReply(id, SftpOk);
    }

    std::string Readlink(std::uint32_t id, Reader& r) {
        auto path = r.String();
        if (!path) return StatusReply(id, SftpBadMessage);
        const auto clientPath = ClientPath(*path);
        auto entry = EntryOf(clientPath);
        if (!entry) return StatusReply(id, LookupFailure(entry.error));
        // readlinkat only proves the name is a link; the buffer's contents are not used.
        char buffer[4096];
        if (::readlinkat(entry.folder.Get(), entry.name.c_str(), buffer, sizeof buffer) < 0)
            return StatusReply(id, SftpNoSuchFile);
        // Only a link whose target lies inside the root is read, and its target is given as
        // the client sees it.
        auto real = m_p.m_fs.ResolveExisting(*clientPath);
        auto target = real ? m_p.m_fs.ClientPathOf(*real) : std::nullopt;
        if (!target) return StatusReply(id, SftpNoSuchFile);
        return NameReply(id, *target);
    }

    std::string Extended(std::uint32_t id, Reader& r) {
        auto request = r.String();
        if (!request) return StatusReply(id, SftpBadMessage);
        // The extension's own two paths follow in r, read as for RENAME.
        if (*request == "posix-rename@openssh.com") return Rename(id, r, true);
        if (*request == "limits@openssh.com") return Limits(id);
        return StatusReply(id, SftpOpUnsupported);
    }

    // The sizes this server takes. Clients that ask (OpenSSH's sftp does) then read and write in
    // blocks of up to these sizes instead of the 32 KiB they assume otherwise, which would take
    // eight times the requests, replies and SSH packets.
    static std::string Limits(std::uint32_t id) {
        // Fields: the maximum packet, read length, write length and open handles.
        return Writer(wire::FxpExtendedReply)
            .U32(id)
            .U64(kAdvertisedMaxPacket)
            .U64(kMaxReadLength)
            .U64(kMaxWriteLength)
            .U64(kMaxHandles)
            .Finish();
    }
};

// The home folder is normalised once, and an unusable one becomes "/". Without a shared
// ConnectionUploads, the processor makes its own.
SftpRequestProcessor::SftpRequestProcessor(RootedFileSystem fileSystem, std::string homeDir, SftpFileEvents* events,
                                           int connectionId, QString user, std::shared_ptr<ConnectionUploads> uploads)
    : m_fs(std::move(fileSystem)),
      m_uploads(uploads ? std::move(uploads) : std::make_shared<ConnectionUploads>()),
      m_home(RootedFileSystem::Normalize(homeDir).value_or("/")),
      m_events(events),
      m_connectionId(connectionId),
      m_user(std::move(user)) {}

SftpRequestProcessor::~SftpRequestProcessor() = default;

// Returns the reply and whether the session must end. These end it with no reply: an empty packet,
// anything before INIT other than INIT, a second INIT, or a missing id.
SftpRequestProcessor::Result SftpRequestProcessor::Handle(std::string_view packet) {
    Reader r(packet);
    auto type = r.U8();
    if (!type) return {{}, true};
    if (!m_initialized) {
        // The client's version is read but never compared; the server always answers with its own.
        if (*type != wire::FxpInit || !r.U32()) return {{}, true};
        m_initialized = true;
        // The two extensions named here are the ones Extended serves, each with version "1".
        return {Writer(wire::FxpVersion)
                    .U32(wire::kSftpVersion)
                    .String("posix-rename@openssh.com")
                    .String("1")
                    .String("limits@openssh.com")
                    .String("1")
                    .Finish(),
                false};
    }
    if (*type == wire::FxpInit) return {{}, true};
    auto id = r.U32();
    if (!id) return {{}, true};
    // A Requests object is made for each packet; it holds only a reference to this processor.
    return {Requests(*this).Dispatch(*type, *id, r), false};
}

}  // namespace platform::sftp
