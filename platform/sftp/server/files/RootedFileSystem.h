#pragma once

#include "platform/sftp/server/base/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sftp {

// The client's view of the file system: "/" is the root folder, and nothing outside it can
// be reached. A client path is first resolved lexically against "/" (so ".." never climbs
// above the root), then joined to the root; what it names on disk is checked to lie inside
// the real root, after symbolic links have been followed. Objects outside the root answer
// exactly as missing ones do.
//
// Protected files (the server program's own settings and key store, which may lie inside the
// root) are treated as outside the root: whether named directly, through a symbolic link or
// listed, they answer as missing ones do, and so do the names "<protected name>.<anything>"
// beside them, which the temporary files they are saved through carry, and whatever lies below
// a protected folder.
class RootedFileSystem {
public:
    // realRoot: the root folder as realpath() gives it. protectedPaths: as ProtectedPath()
    // gives them.
    explicit RootedFileSystem(std::string realRoot, std::vector<std::string> protectedPaths = {});

    // The paths a file is protected by: the real path of its folder joined with its name, and,
    // when the file exists and is reached through a symbolic link, its own real path. The
    // names are compared exactly (case-sensitively). path must be absolute.
    static std::vector<std::string> ProtectedPath(const std::string& path);

    // Prefix of the hidden names that uploads are written under until they are closed.
    static constexpr std::string_view kUploadPrefix = ".sftp-upload-";
    static bool IsUploadName(std::string_view name) { return name.substr(0, kUploadPrefix.size()) == kUploadPrefix; }

    // The absolute client path ("/a/b") that path names when the client's current folder is
    // cwd; nullopt for a path that no file name can hold (a NUL byte).
    static std::optional<std::string> Normalize(std::string_view path, std::string_view cwd = "/");

    const std::string& RealRoot() const { return m_root; }

    // Real path of the existing object the normalised client path names, symbolic links
    // followed; nullopt when it is missing, outside the root or a hidden upload.
    std::optional<std::string> ResolveExisting(const std::string& clientPath) const;

    // For operations on a name itself (create, remove, rename, lstat): the open parent folder,
    // checked to be inside the root, and the last name. A failed lookup has only its error:
    // ENOENT for "/" itself, a missing or outside parent and hidden upload names, otherwise
    // the errno of opening the parent (EMFILE when the process has no descriptor left).
    struct Entry {
        UniqueFd folder{};
        std::string name{};
        std::string realPath{};  // the real path of folder joined with name
        int error = 0;
        explicit operator bool() const { return error == 0; }
    };
    Entry ResolveEntry(const std::string& clientPath) const;

    // Opens the existing object and checks that what was opened lies inside the root. Invalid
    // with errno set on failure: ENOENT for a missing, outside or hidden object, otherwise the
    // open's own (EMFILE when the process has no descriptor left).
    UniqueFd OpenExisting(const std::string& clientPath, int flags) const;

    // Whether an open descriptor refers to an object inside the root and not protected.
    bool FdIsReachable(int fd) const;
    // Whether the name in an open folder may be created, replaced or removed.
    bool EntryIsReachable(int folder, std::string_view name) const;
    bool IsInside(std::string_view realPath) const;
    bool IsProtected(std::string_view realPath) const;
    // Whether a protected file lies below the folder: moving that folder would move the file
    // out of its protection.
    bool HoldsProtected(std::string_view realFolder) const;
    // Whether an open descriptor is the root folder itself or a folder holding a protected
    // file: folders whose attributes no client may change, or the server could no longer
    // reach its own files.
    bool IsGuardedFolder(int fd) const;

    // The real path of an open descriptor; empty when it cannot be told.
    static std::string FdRealPath(int fd);
    // The path of the name in a folder given by its path: "/" joins without a second slash.
    static std::string JoinName(const std::string& folder, std::string_view name);

    // Renames name from in folder fromFolder to to in toFolder; noReplace refuses an existing
    // target (EEXIST), also on file systems without RENAME_NOREPLACE. 0, or -1 with errno set.
    static int Rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace);

    // The client path of a real path inside the root.
    std::optional<std::string> ClientPathOf(std::string_view realPath) const;

private:
    bool IsReachable(std::string_view realPath) const { return IsInside(realPath) && !IsProtected(realPath); }

    std::string m_root;
    std::vector<std::string> m_protected;
};

}  // namespace platform::sftp
