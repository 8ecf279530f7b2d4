#pragma once

#include "platform/sftp/server/RootedFileSystem.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::sftp {

// The hidden files uploads are written to until they are closed: named with
// RootedFileSystem::kUploadPrefix and 16 random lowercase hexadecimal digits, and locked
// (flock) for as long as their upload runs, so that what a crashed server left behind can be
// told from an upload still running.

// Whether name is exactly such a name.
bool IsUploadFileName(std::string_view name);

// Creates a new upload file in folder (openat flags besides O_CREAT | O_EXCL: O_RDWR and
// optionally O_APPEND), locked; its name in name. Invalid with errno set on failure.
UniqueFd CreateUploadFile(int folder, int flags, mode_t mode, std::string& name);

// Removes the upload files below the root that no running upload holds: what a server that
// ended without closing them (a crash, a kill) left behind. Only regular files with exactly
// the upload name pattern are removed; symbolic links are not followed, protected files are
// left alone, and folders more than kStaleUploadMaxDepth levels below the root are not searched.
inline constexpr int kStaleUploadMaxDepth = 64;
void RemoveStaleUploads(const RootedFileSystem& fileSystem);

}  // namespace platform::sftp
