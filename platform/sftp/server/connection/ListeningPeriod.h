#pragma once

#include "platform/sftp/server/base/SourceLimits.h"
#include "platform/sftp/server/files/UploadJournal.h"

#include <QString>
#include <chrono>
#include <libssh/server.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sftp {

// What every connection of one listening period shares: the key and algorithms (in the bind),
// the real root folder, the protected files, the upload journal and the login settings. Made
// when listening starts; the connections of the period keep it alive after it has stopped.
struct ListeningPeriod {
    ssh_bind bind = nullptr;  // owned; accepting on it is serialised by bindMutex
    std::mutex bindMutex;
    std::string realRoot;
    std::vector<std::string> protectedPaths;  // as RootedFileSystem::ProtectedPath gives them
    std::unique_ptr<UploadJournal> uploadJournal;  // null: uploads are not recorded
    int authMethods = 0;        // SSH_AUTH_METHOD_* bits
    QString authMethodsText;    // as the program set them
    std::string compression;    // libssh compression list
    std::chrono::seconds loginGrace{120};  // from the connection's start to its login
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};  // a logged-in connection without activity
    SourceLimits sourceLimits;

    ListeningPeriod() = default;
    ListeningPeriod(const ListeningPeriod&) = delete;
    ListeningPeriod& operator=(const ListeningPeriod&) = delete;
    ~ListeningPeriod() {
        if (bind) ssh_bind_free(bind);
    }
};

}  // namespace platform::sftp
