#pragma once

namespace platform::sftp {

// What one source address may hold, so that one client can neither lock the others out nor
// starve them.
struct SourceLimits {
    int waiting = 10;    // connections that have not logged in yet
    int sessions = 64;   // connections in all, logged in or not
    int files = 0;       // open-file descriptors; 0: half of what the budget allows
};

}  // namespace platform::sftp
