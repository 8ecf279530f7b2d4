#pragma once

#include <QString>

// Trust on first use for SFTP host keys: the first key seen for a host and port is stored in a
// known-hosts file (OpenSSH's format: "host key-type base64", "[host]:port ..." for ports other
// than 22); a later key for the same host and port must be the stored one.
class TSftpKnownHosts {
public:
    enum class TVerdict {
        Known,      // the stored key
        Stored,     // first key for this host and port, now stored
        NotStored,  // first key, but the file could not be written (reason in errorText)
        Changed,    // a different key is stored for this host and port
    };

    explicit TSftpKnownHosts(QString fileName) : m_fileName(std::move(fileName)) {}

    QString FileName() const { return m_fileName; }
    static QString HostPattern(const QString& host, int port);

    TVerdict Check(const QString& host, int port, const QString& keyType, const QString& keyBase64,
                   QString* errorText = nullptr) const;

private:
    QString m_fileName;
};
