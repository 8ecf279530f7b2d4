/*
 * Maps client paths onto one real root folder and decides what a client may reach. Client paths
 * are normalised lexically, joined to the root and resolved with realpath, or opened and traced
 * back through /proc/self/fd. Each result is then tested by IsInside and IsProtected against the
 * root and the protected list fixed at construction. ResolveEntry hands back an open parent
 * folder, so later *at() calls act relative to a checked descriptor, and OpenExisting re-checks
 * what it actually opened.
 */
#include "platform/sftp/server/files/RootedFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace platform::sftp {

namespace {

// The text after the last slash. With no slash, rfind gives npos and npos + 1 wraps to 0, so the
// whole path comes back: "/a/b" gives "b", "/" gives the empty name.
std::string_view LastName(std::string_view clientPath) {
    return clientPath.substr(clientPath.rfind('/') + 1);
}

// Returns nullopt when any component is missing or cannot be resolved, so callers treat the path
// as absent.
std::optional<std::string> RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

}  // namespace

// ("/", "a") gives "/a" and ("/srv", "a") gives "/srv/a"; an empty folder gives "/a".
std::string RootedFileSystem::JoinName(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Trailing slashes are trimmed so the prefix tests in IsInside and ClientPathOf line up: "/srv/"
// becomes "/srv", while "/" stays "/".
RootedFileSystem::RootedFileSystem(std::string realRoot, std::vector<std::string> protectedPaths)
    : m_root(std::move(realRoot)), m_protected(std::move(protectedPaths)) {
    while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

// Only the folder is resolved, so a protected file that does not exist yet still matches by its
// name. When the whole path resolves somewhere else, as through a symbolic link, that target is
// added too.
std::vector<std::string> RootedFileSystem::ProtectedPath(const std::string& path) {
    const std::string clean = Normalize(path).value_or(path);
    const std::size_t slash = clean.rfind('/');
    // slash is 0 for a file directly under "/", so its folder is "/" and not the empty string.
    const std::string folder = slash == 0 ? std::string("/") : clean.substr(0, slash);
    const auto realFolder = RealPath(folder);
    std::vector<std::string> paths{realFolder ? JoinName(*realFolder, LastName(clean)) : clean};
    if (auto real = RealPath(clean); real && *real != paths.front()) paths.push_back(*real);
    return paths;
}

// With "/etc/app/keys", these match: the path itself, "/etc/app/keys/x" and "/etc/app/keys.tmp".
// "/etc/app/keys.d/x" does not match, because a slash follows the dot, and "/etc/app/keysX" does
// not match either.
bool RootedFileSystem::IsProtected(std::string_view realPath) const {
    for (const std::string& file : m_protected) {
        if (realPath.substr(0, file.size()) != file) continue;
        if (realPath.size() == file.size()) return true;
        // Below a protected folder.
        if (realPath[file.size()] == '/') return true;
        // "<name>.<anything>" beside the file: the temporary files it is saved through.
        if (realPath[file.size()] == '.' && realPath.find('/', file.size()) == std::string_view::npos) return true;
    }
    return false;
}

// True when a protected path lies strictly below the folder. The slash test keeps "/srv/ab" from
// holding "/srv/abc", and for "/" any longer path counts.
bool RootedFileSystem::HoldsProtected(std::string_view realFolder) const {
    for (const std::string& file : m_protected) {
        if (file.size() > realFolder.size() && file.compare(0, realFolder.size(), realFolder) == 0 &&
            (realFolder == "/" || file[realFolder.size()] == '/'))
            return true;
    }
    return false;
}

// A non-folder is never guarded. A folder whose real path cannot be told counts as guarded.
bool RootedFileSystem::IsGuardedFolder(int fd) const {
    struct stat folder {};
    if (::fstat(fd, &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    const std::string real = FdRealPath(fd);
    return real.empty() || real == m_root || HoldsProtected(real);
}

// Purely textual, with nothing on disk consulted, and ".." at the top is dropped. Example: path
// "../x/./y" with cwd "/a/b" gives [a,b], then [a], then [a,x], then [a,x,y], so "/a/x/y".
std::optional<std::string> RootedFileSystem::Normalize(std::string_view path, std::string_view cwd) {
    if (path.find('\0') != std::string_view::npos || cwd.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    auto take = [&parts](std::string_view text) {
        std::size_t start = 0;
        // Using <= also takes the part after the last slash. An empty text yields one empty part,
        // which is skipped.
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view part = text.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
    };
    if (path.empty() || path.front() != '/') take(cwd);
    take(path);
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // No parts left, as for "/", ".." or "", means the root.
    return result.empty() ? std::string("/") : result;
}

// The root must be a whole-component prefix: root "/srv" accepts "/srv" and "/srv/x" but not
// "/srv2".
bool RootedFileSystem::IsInside(std::string_view realPath) const {
    if (m_root == "/") return !realPath.empty() && realPath.front() == '/';
    if (realPath.substr(0, m_root.size()) != m_root) return false;
    return realPath.size() == m_root.size() || realPath[m_root.size()] == '/';
}

// readlink does not NUL-terminate, hence the explicit length. A result that fills the whole buffer
// may be truncated and is returned as empty.
std::string RootedFileSystem::FdRealPath(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Judges what the descriptor actually refers to, not the path that was asked for.
bool RootedFileSystem::FdIsReachable(int fd) const {
    const std::string real = FdRealPath(fd);
    return !real.empty() && IsReachable(real);
}

// The name is joined to the folder's real path and is not followed, so a symbolic link is judged
// by where it sits.
bool RootedFileSystem::EntryIsReachable(int folder, std::string_view name) const {
    const std::string real = FdRealPath(folder);
    return !real.empty() && IsReachable(JoinName(real, name));
}

int RootedFileSystem::Rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace) {
    if (!noReplace) return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str());
    // EINVAL means the file system lacks the flag; any other error is final.
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a dangling symbolic link count as an existing target.
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str());
}

// With root "/srv", "/srv/a/b" gives "/a/b" and "/srv" gives "/". With root "/", the path is
// unchanged.
std::optional<std::string> RootedFileSystem::ClientPathOf(std::string_view realPath) const {
    if (!IsInside(realPath)) return std::nullopt;
    if (m_root == "/") return std::string(realPath);
    std::string rest(realPath.substr(m_root.size()));
    return rest.empty() ? std::string("/") : rest;
}

std::optional<std::string> RootedFileSystem::ResolveExisting(const std::string& clientPath) const {
    if (clientPath.empty() || clientPath.front() != '/' || IsUploadName(LastName(clientPath))) return std::nullopt;
    // Plain concatenation, so clientPath must already be normalised.
    auto real = RealPath(m_root == "/" ? clientPath : m_root + clientPath);
    if (!real || !IsReachable(*real)) return std::nullopt;
    return real;
}

// The parent goes through OpenExisting and is checked there. The last name is not followed: "/a/b"
// opens "/a" with name "b", and "/b" opens "/".
RootedFileSystem::Entry RootedFileSystem::ResolveEntry(const std::string& clientPath) const {
    // This covers "" and "/"; the root has no parent to act in.
    if (clientPath.size() < 2 || clientPath.front() != '/') return Entry{.error = ENOENT};
    const std::size_t slash = clientPath.rfind('/');
    std::string name = clientPath.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || IsUploadName(name)) return Entry{.error = ENOENT};
    const std::string parent = slash == 0 ? std::string("/") : clientPath.substr(0, slash);
    UniqueFd folder = OpenExisting(parent, O_RDONLY | O_DIRECTORY);
    if (!folder.Valid()) return Entry{.error = errno};
    const std::string realFolder = FdRealPath(folder.Get());
    if (realFolder.empty()) return Entry{.error = ENOENT};
    std::string realPath = JoinName(realFolder, name);
    if (IsProtected(realPath)) return Entry{.error = ENOENT};
    return Entry{std::move(folder), std::move(name), std::move(realPath)};
}

UniqueFd RootedFileSystem::OpenExisting(const std::string& clientPath, int flags) const {
    auto real = ResolveExisting(clientPath);
    if (!real) {
        errno = ENOENT;
        return {};
    }
    // O_NONBLOCK lets a FIFO open return at once, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    UniqueFd fd(::open(real->c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) return {};
    // The path may have changed since realpath, so the opened descriptor itself is checked. On
    // failure UniqueFd closes it.
    if (!FdIsReachable(fd.Get())) {
        errno = ENOENT;
        return {};
    }
    // Blocking I/O from here on; O_NONBLOCK only kept the open itself from waiting on a FIFO.
    const int status = ::fcntl(fd.Get(), F_GETFL);
    if (status >= 0) ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

}  // namespace platform::sftp
