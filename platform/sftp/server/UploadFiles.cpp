/*
 * Creates the hidden files that uploads are written to and sweeps away the ones left behind. Each
 * file gets a fresh random name and is opened with O_EXCL, then held under an exclusive flock for
 * as long as its upload runs. That lock is the only signal shared between CreateUploadFile and the
 * sweep: RemoveStaleUploads walks the tree from the root through descriptors and openat, and
 * removes only regular files with the exact name pattern whose lock it can take at once. The sweep
 * and the creator can race between open and lock; the creator handles this by checking the link
 * count, so the two may run in either order.
 */
#include "platform/sftp/server/UploadFiles.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

namespace platform::sftp {

namespace {

// Eight bytes give the 16 hex digits that IsUploadFileName requires exactly.
constexpr std::size_t kRandomBytes = 8;

std::string NewUploadName() {
    unsigned char bytes[kRandomBytes] = {};
    // When getrandom fails or fills fewer bytes, the low bytes of clock() are mixed in; a name
    // that collides is still caught by O_EXCL in CreateUploadFile.
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto now = static_cast<unsigned long long>(::clock());
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] ^= static_cast<unsigned char>(now >> (8 * i));
    }
    // High nibble first, so a byte 0x3c adds "3c".
    std::string name(RootedFileSystem::kUploadPrefix);
    static const char* hex = "0123456789abcdef";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

// Device and inode identify the file whatever name it is reached by.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the upload file name in folder unless a running upload holds its lock.
void RemoveIfStale(int folder, const char* name) {
    // O_NONBLOCK keeps a FIFO carrying an upload-like name from blocking the open; O_NOFOLLOW
    // makes the open fail on a symbolic link.
    UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    // A lock that cannot be taken at once means a running upload, so the file stays.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat named {};
    // The name is checked again because it may have been replaced between the open and the lock;
    // only the inode that was opened and locked is unlinked. An unlink done here is what
    // CreateUploadFile detects as a link count of zero.
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened)) ::unlinkat(folder, name, 0);
}

bool IsFolder(int folder, const dirent& entry) {
    // When readdir does not give the type, fstatat without following links decides, so a symbolic
    // link to a folder never counts as one.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Keeps one descriptor per level open: the folder's, for the openat of what lies in it.
void RemoveStaleUploadsIn(const RootedFileSystem& fs, UniqueFd folder, const std::string& realFolder, int depth) {
    std::vector<std::string> subfolders;
    {
        // closedir closes the duplicate rather than folder, which stays open for the openat below;
        // a failed duplicate makes fdopendir fail, and the folder is skipped.
        DIR* dir = ::fdopendir(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
        if (!dir) return;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (IsUploadFileName(name)) {
                if (!fs.IsProtected(RootedFileSystem::JoinName(realFolder, name))) RemoveIfStale(folder.Get(), name.c_str());
            } else if (depth < kStaleUploadMaxDepth && IsFolder(folder.Get(), *entry)) {
                // The root is depth 0, so folders down to depth kStaleUploadMaxDepth are scanned,
                // but nothing below them.
                subfolders.push_back(name);
            }
        }
        ::closedir(dir);
    }
    for (const std::string& name : subfolders) {
        // A folder swapped for a symbolic link after readdir fails to open here and is skipped.
        UniqueFd sub(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.Valid()) continue;
        RemoveStaleUploadsIn(fs, std::move(sub), RootedFileSystem::JoinName(realFolder, name), depth + 1);
    }
}

}  // namespace

bool IsUploadFileName(std::string_view name) {
    // The length must be the prefix plus exactly 16 characters.
    if (!RootedFileSystem::IsUploadName(name) || name.size() != RootedFileSystem::kUploadPrefix.size() + 2 * kRandomBytes)
        return false;
    for (char c : name.substr(RootedFileSystem::kUploadPrefix.size())) {
        // Only lowercase hex digits, as NewUploadName writes them; "A" is rejected.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

UniqueFd CreateUploadFile(int folder, int flags, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = NewUploadName();
        UniqueFd fd(::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.Valid()) {
            // Only a name collision is retried; any other open failure returns at once.
            if (errno == EEXIST) continue;
            return fd;
        }
        int locked;
        do {
            // Blocks only while a sweep holds the lock for its brief check.
            locked = ::flock(fd.Get(), LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        // Taken for a stale one and removed in the moment before it was locked: another name.
        struct stat st {};
        // A zero link count means the sweep unlinked the file between its creation and this lock;
        // the descriptor is dropped and a new name tried.
        if (locked == 0 && ::fstat(fd.Get(), &st) == 0 && st.st_nlink == 0) continue;
        return fd;
    }
    // All eight attempts failed, so an empty descriptor is returned and errno is set to EEXIST.
    errno = EEXIST;
    return {};
}

void RemoveStaleUploads(const RootedFileSystem& fileSystem) {
    UniqueFd root(::open(fileSystem.RealRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Valid()) RemoveStaleUploadsIn(fileSystem, std::move(root), fileSystem.RealRoot(), 0);
}

}  // namespace platform::sftp
