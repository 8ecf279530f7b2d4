#pragma once

#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/UploadJournal.h"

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
// optionally O_APPEND), recorded in entry's journal before it exists, and locked; its name is
// entry.Name(). Invalid with errno set on failure.
UniqueFd CreateUploadFile(int folder, int flags, mode_t mode, UploadJournal::Entry& entry);

// Removes the upload files the journal names that no running upload holds: what a server that
// ended without closing them (a crash, a kill) left behind; the entries of files that are gone
// go too. Each file is looked for where its entry says, from the root down and following no
// symbolic link; only a regular file with exactly the upload name pattern is removed, and
// protected files are left alone. Nothing else below the root is searched.
void RemoveStaleUploads(const UploadJournal& journal, const RootedFileSystem& fileSystem);

}  // namespace platform::sftp
