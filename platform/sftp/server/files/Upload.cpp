/*
 * Keeps each file a connection is uploading under a hidden name in its folder until CLOSE.
 * ConnectionUploads maps a folder's device and inode plus a name to the live Upload, so every
 * channel of the connection finds an upload in flight under the name it will take. Start takes a
 * shared folder hold, records a journal entry, and only then creates, locks and registers the
 * hidden file. Commit syncs the file, renames it under the connection lock, syncs the folder and
 * drops the entry. The destructor removes the hidden file and then the entry of any upload that
 * did not commit.
 */
#include "platform/sftp/server/files/Upload.h"

#include "platform/sftp/server/files/UploadFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace platform::sftp {

namespace {

// Retries when a signal interrupts the wait, so a return of -1 means a real flock error. The lock
// is what tells the stale-file cleanup that a running upload owns the file.
int LockExclusive(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return locked;
}

}  // namespace

// The folder is identified by device and inode rather than by path, so two paths to the same
// folder give the same key.
bool ConnectionUploads::KeyOf(int folder, std::string_view name, Key& key) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return false;
    key = Key{st.st_dev, st.st_ino, std::string(name)};
    return true;
}

bool ConnectionUploads::Empty() {
    std::lock_guard lock(m_mutex);
    return m_uploads.empty();
}

bool ConnectionUploads::With(int folder, std::string_view name, const std::function<void(Upload&)>& fn) {
    // This first check takes and releases the lock on its own, which is why the map is searched
    // again under a second lock below.
    if (Empty()) return false;
    Key key;
    if (!KeyOf(folder, name, key)) return false;
    std::lock_guard lock(m_mutex);
    const auto it = m_uploads.find(key);
    if (it == m_uploads.end()) return false;
    fn(*it->second);
    return true;
}

std::vector<ConnectionUploads::Listed> ConnectionUploads::In(int folder) {
    std::vector<Listed> listed;
    Key key;
    // An empty name sorts before every other name in the same folder, so lower_bound lands on that
    // folder's first upload. The loop stops at the first key that has another device or inode.
    if (Empty() || !KeyOf(folder, {}, key)) return listed;
    std::lock_guard lock(m_mutex);
    for (auto it = m_uploads.lower_bound(key);
         it != m_uploads.end() && it->first.device == key.device && it->first.inode == key.inode; ++it) {
        Listed item{it->first.name, {}};
        // An upload whose fstat fails is left out of the listing.
        if (it->second->Stat(item.st) == 0) listed.push_back(std::move(item));
    }
    return listed;
}

void ConnectionUploads::ReportUnrecorded(int error) {
    // The report needs both a report function and a journal, and ReportDue lets through at most
    // one report per 60 seconds.
    if (m_report && m_journal && m_journal->ReportDue())
        m_report(error, QStringLiteral("Uploads are refused: the upload journal cannot record them (%1)")
                            .arg(QString::fromLocal8Bit(std::strerror(error))));
}

Upload::Upload(ConnectionUploads& uploads, UploadFolders::Hold folder, std::string name, bool exclusive)
    : m_uploads(uploads), m_folder(std::move(folder)), m_name(std::move(name)), m_exclusive(exclusive) {}

std::string Upload::ClientPath(const RootedFileSystem& fs, int folder, const std::string& name) {
    // When the folder's real path has no client path, "/" stands in as the folder.
    return RootedFileSystem::JoinName(fs.ClientPathOf(RootedFileSystem::FdRealPath(folder)).value_or("/"), name);
}

Upload::Started Upload::Start(ConnectionUploads& uploads, const RootedFileSystem& fs, RootedFileSystem::Entry entry,
                              int openFlags, mode_t mode, bool exclusive) {
    Started started;
    // Take leaves errno set when it fails, which is why errno is copied here.
    UploadFolders::Hold folder = UploadFolders::Process().Take(std::move(entry.folder), uploads.FileBudget());
    if (!folder) {
        started.error = errno;
        return started;
    }
    std::unique_ptr<Upload> upload(new Upload(uploads, std::move(folder), std::move(entry.name), exclusive));
    const int dir = upload->m_folder.Get();
    // The journal asks for the path when it writes the entry, so that a folder renamed meanwhile
    // is seen in it.
    upload->m_entry = UploadJournal::Entry(uploads.Journal(), [fs, dir, name = upload->m_name] { return ClientPath(fs, dir, name); });
    // Each EEXIST, from either the journal or openat, tries a fresh random name. After 8
    // collisions Start gives up with EEXIST.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The entry is on disk before the file it names exists, so a crash never leaves a file
        // that no entry names.
        if (const int error = upload->m_entry.Take(NewUploadFileName())) {
            if (error == EEXIST) continue;
            uploads.ReportUnrecorded(error);
            started.error = error;
            started.unrecorded = true;
            return started;
        }
        const std::string& hidden = upload->m_entry.Name();
        // O_EXCL together with O_NOFOLLOW means an existing file or symbolic link under this name
        // is never opened.
        UniqueFd file(::openat(dir, hidden.c_str(), O_RDWR | openFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.Valid()) {
            if (errno == EEXIST) continue;
            started.error = errno;
            return started;
        }
        // Taken for a stale one and removed in the moment before it was locked: another name.
        struct stat st {};
        // The cleanup can take the lock and unlink the new file in the moment before this lock. A
        // locked file with no links is therefore dropped, and the next Take removes this entry
        // before recording a new one.
        if (LockExclusive(file.Get()) == 0 && ::fstat(file.Get(), &st) == 0 && st.st_nlink == 0) continue;
        upload->m_file = std::move(file);
        upload->m_hidden = hidden;
        // The hidden file and name are set before Register, so another channel that finds the
        // upload sees it complete.
        std::lock_guard lock(uploads.m_mutex);
        upload->Register();
        started.upload = std::move(upload);
        return started;
    }
    started.error = EEXIST;
    return started;
}

Upload::~Upload() {
    {
        // Taken out of the map first, so no other channel reaches the upload while its file
        // closes.
        std::lock_guard lock(m_uploads.m_mutex);
        Unregister();
    }
    m_file.Reset();
    // The file is unlinked before the entry is dropped, so a crash in between leaves an entry that
    // still names the file.
    if (!m_hidden.empty()) ::unlinkat(m_folder.Get(), m_hidden.c_str(), 0);
    m_entry.Drop();
}

void Upload::Register() {
    // operator[] creates an empty slot for a name not yet in the map.
    Upload*& slot = m_uploads.m_uploads[Key()];
    // Two channels that started the same name at once: the later one is what the name shows.
    if (slot && slot != this) slot->m_registered = false;
    slot = this;
    m_registered = true;
}

void Upload::Unregister() {
    // Without this check, an upload displaced by a later one would erase that later upload's slot.
    if (!m_registered) return;
    m_uploads.m_uploads.erase(Key());
    m_registered = false;
}

int Upload::Commit(const RootedFileSystem& fs) {
    // A write that failed earlier skips the fdatasync and fails the commit.
    int error = m_failure;
    if (!error && ::fdatasync(m_file.Get()) != 0) error = errno;
    {
        std::lock_guard lock(m_uploads.m_mutex);
        Unregister();
        // Release hands the descriptor over, so UniqueFd does not close it a second time.
        if (::close(m_file.Release()) != 0 && !error) error = errno;
        if (m_hidden.empty()) return 0;  // its name was removed: nothing is to appear
        // m_hidden stays set, so the destructor removes the hidden file and its entry.
        if (error) return error;         // a failed upload never takes the name
        // The folder may have been moved on the server since the open: the name is checked
        // again so that an upload never replaces a protected file.
        if (!fs.EntryIsReachable(m_folder.Get(), m_name)) return ENOENT;
        if (RootedFileSystem::Rename(m_folder.Get(), m_hidden, m_folder.Get(), m_name, m_exclusive) != 0) return errno;
        // Cleared so the destructor does not unlink the file now visible under its name.
        m_hidden.clear();
    }
    // The rename is on disk before the client hears OK; only then may the entry go.
    error = ::fsync(m_folder.Get()) == 0 ? 0 : errno;
    // The entry is dropped once the rename has happened, whatever fsync returned.
    m_entry.Drop();
    return error;
}

UniqueFd Upload::Reopen(int flags) const {
    return UniqueFd(::openat(m_folder.Get(), m_hidden.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
}

void Upload::Remove() {
    ::unlinkat(m_folder.Get(), m_hidden.c_str(), 0);
    m_hidden.clear();
    m_entry.Drop();
    ::unlinkat(m_folder.Get(), m_name.c_str(), 0);
    Unregister();
}

int Upload::Rename(const RootedFileSystem& fs, RootedFileSystem::Entry target, bool replace) {
    ConnectionUploads::Key to;
    if (!ConnectionUploads::KeyOf(target.folder.Get(), target.name, to)) return errno;
    // Renaming an upload to its own name changes nothing.
    if (to == Key()) return 0;
    const auto other = m_uploads.m_uploads.find(to);
    struct stat st {};
    const bool onDisk = ::fstatat(target.folder.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // For example, a file already on disk at the target with replace false gives EEXIST.
    if ((onDisk || other != m_uploads.m_uploads.end()) && !replace) return EEXIST;
    if (onDisk && S_ISDIR(st.st_mode)) return EISDIR;
    // Another upload in flight at the target loses its hidden file, its entry and the file on disk
    // under that name.
    if (other != m_uploads.m_uploads.end()) other->second->Remove();
    // When the target is in another folder, the hidden file moves there under the same hidden name
    // and the entry is rewritten to the new client path.
    if (to.device != m_folder.Device() || to.inode != m_folder.Inode()) {
        UploadFolders::Hold folder = UploadFolders::Process().Take(std::move(target.folder), m_uploads.FileBudget());
        if (!folder) return errno;
        // On failure the upload keeps its old folder and name, and only the other upload removed
        // above is gone.
        if (::renameat(m_folder.Get(), m_hidden.c_str(), folder.Get(), m_hidden.c_str()) != 0) return errno;
        m_entry.Retarget(ClientPath(fs, folder.Get(), target.name));
        ::unlinkat(m_folder.Get(), m_name.c_str(), 0);
        Unregister();
        m_folder = std::move(folder);
    } else {
        ::unlinkat(m_folder.Get(), m_name.c_str(), 0);
        Unregister();
    }
    m_name = std::move(target.name);
    // A rename without replace makes the later commit refuse to overwrite the name.
    m_exclusive = !replace;
    // Registers under the new key, with the lock held by the caller through With.
    Register();
    return 0;
}

}  // namespace platform::sftp
