#include "platform/sftp/server/files/UploadFiles.h"

#include <cerrno>
#include <dirent.h>
#include <vector>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

namespace platform::sftp {

namespace {

constexpr std::size_t kRandomBytes = 8;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Errors of a look-up that say nothing is there to remove: missing, or a symbolic link or
// another kind of object where the entry expects a folder or the file.
bool IsGone(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// Removes the upload file name in folder unless a running upload holds its lock. Whether no
// upload file of that name is left there: removed, missing, or the name is something else's.
bool RemoveIfStale(int folder, const char* name) {
    UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) return IsGone(errno);
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) return false;
    if (!S_ISREG(opened.st_mode)) return true;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, opened)) return true;
    return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT;
}

// Opens the folder of a client path from the root down, one name at a time and following no
// symbolic link: the folder the path named when it was recorded. Invalid with errno set.
UniqueFd OpenRecordedFolder(int root, std::string_view clientPath) {
    if (clientPath.empty() || clientPath.front() != '/') {
        errno = ENOENT;
        return {};
    }
    UniqueFd folder(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string_view rest = clientPath.substr(0, clientPath.rfind('/'));
    while (folder.Valid() && !rest.empty()) {
        rest.remove_prefix(1);
        const std::string name(rest.substr(0, rest.find('/')));
        rest.remove_prefix(name.size());
        if (name.empty() || name == "." || name == "..") {
            errno = ENOENT;
            return {};
        }
        folder.Reset(::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

// Removes the upload file a journal entry names unless a running upload holds it. Whether the
// entry is done with: no upload file is left where it points.
bool RemoveRecordedUpload(int root, const RootedFileSystem& fs, const UploadJournal::Record& record) {
    UniqueFd folder = OpenRecordedFolder(root, record.clientPath);
    if (!folder.Valid()) return IsGone(errno);
    if (!fs.EntryIsReachable(folder.Get(), record.name)) return true;
    return RemoveIfStale(folder.Get(), record.name.c_str());
}

}  // namespace

std::string NewUploadFileName() {
    unsigned char bytes[kRandomBytes] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto now = static_cast<unsigned long long>(::clock());
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] ^= static_cast<unsigned char>(now >> (8 * i));
    }
    std::string name(RootedFileSystem::kUploadPrefix);
    static const char* hex = "0123456789abcdef";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

bool IsUploadFileName(std::string_view name) {
    if (!RootedFileSystem::IsUploadName(name) || name.size() != RootedFileSystem::kUploadPrefix.size() + 2 * kRandomBytes)
        return false;
    for (char c : name.substr(RootedFileSystem::kUploadPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool RemoveLeftUploads(int folder, const UploadJournal* journal) {
    DIR* dir = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return false;
    std::vector<std::string> names;
    bool onlyUploads = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!IsUploadFileName(name) || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)) {
            onlyUploads = false;
            break;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    if (!onlyUploads) return false;
    for (const std::string& name : names) {
        if (!RemoveIfStale(folder, name.c_str())) return false;
        if (journal) journal->Remove(name);
    }
    return true;
}

void RemoveStaleUploads(const UploadJournal& journal, const RootedFileSystem& fileSystem) {
    UniqueFd root(::open(fileSystem.RealRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) return;
    for (const UploadJournal::Record& record : journal.Records()) {
        if (IsUploadFileName(record.name) && RemoveRecordedUpload(root.Get(), fileSystem, record))
            journal.Remove(record.name);
    }
}

}  // namespace platform::sftp
