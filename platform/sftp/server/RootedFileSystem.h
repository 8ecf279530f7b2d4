#pragma once

#include "platform/sftp/server/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::sftp {

// The client's view of the file system: "/" is the root folder, and nothing outside it can
// be reached. A client path is first resolved lexically against "/" (so ".." never climbs
// above the root), then joined to the root; what it names on disk is checked to lie inside
// the real root, after symbolic links have been followed. Objects outside the root answer
// exactly as missing ones do.
class RootedFileSystem {
public:
    // realRoot: the root folder as realpath() gives it.
    explicit RootedFileSystem(std::string realRoot);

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
    // checked to be inside the root, and the last name. nullopt for "/" itself, a missing or
    // outside parent, and hidden upload names.
    struct Entry {
        UniqueFd folder;
        std::string name;
    };
    std::optional<Entry> ResolveEntry(const std::string& clientPath) const;

    // Opens the existing object and checks that what was opened lies inside the root.
    UniqueFd OpenExisting(const std::string& clientPath, int flags) const;

    // Whether an open descriptor refers to an object inside the root.
    bool FdIsInside(int fd) const;
    bool IsInside(std::string_view realPath) const;

    // The client path of a real path inside the root.
    std::optional<std::string> ClientPathOf(std::string_view realPath) const;

private:
    std::string m_root;
};

}  // namespace platform::sftp
