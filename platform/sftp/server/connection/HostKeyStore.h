#pragma once

#include <QString>
#include <libssh/libssh.h>

namespace platform::sftp {

// Reads the server's host key from a password-protected PKCS #12 file: the private key of the
// certificate whose subject is the given text (its common name or its whole subject in the
// RFC 2253 form, "*" for any). RSA, ECDSA and Ed25519 keys. Raises SftpServerError with a
// message naming what failed; the caller owns the returned key (ssh_key_free).
ssh_key LoadHostKey(const QString& storeFile, const QString& password, const QString& subject);

}  // namespace platform::sftp
