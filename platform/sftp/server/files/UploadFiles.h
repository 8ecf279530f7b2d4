#pragma once

#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/UploadJournal.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::sftp {

// The hidden files uploads are written to until they are closed (see Upload): named with
// RootedFileSystem::kUploadPrefix and 16 random lowercase hexadecimal digits, and locked
// (flock) for as long as their upload runs, so that what a crashed server left behind can be
// told from an upload still running.

// A new such name, at random.
std::string NewUploadFileName();

// Whether name is exactly such a name.
bool IsUploadFileName(std::string_view name);

// Removes what folder (open for reading) holds when that is nothing but upload files that no
// running upload holds, and their entries in journal (which may be null). Whether the folder
// is now empty; nothing is removed when it holds anything else.
bool RemoveLeftUploads(int folder, const UploadJournal* journal);

// Removes the upload files the journal names that no running upload holds: what a server that
// ended without closing them (a crash, a kill) left behind; the entries of files that are gone
// go too. Each file is looked for where its entry says, from the root down and following no
// symbolic link; only a regular file with exactly the upload name pattern is removed, and
// protected files are left alone. Nothing else below the root is searched.
void RemoveStaleUploads(const UploadJournal& journal, const RootedFileSystem& fileSystem);

}  // namespace platform::sftp
