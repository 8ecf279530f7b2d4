/*
 * Reports the linked SSH library's version text, as libssh gives it.
 */
#include "platform/sftp/server/connection/SshLibraryVersion.h"

#include <libssh/libssh.h>

namespace platform::sftp {

QString SshLibraryVersion() { return QString::fromLatin1(ssh_version(0)); }

}  // namespace platform::sftp
