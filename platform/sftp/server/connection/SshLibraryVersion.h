#pragma once

#include <QString>

namespace platform::sftp {

// The version of the SSH library linked into the program, as the library itself reports it
// (with its crypto back end), e.g. "0.11.5/openssl/zlib".
QString SshLibraryVersion();

}  // namespace platform::sftp
