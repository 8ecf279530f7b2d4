#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tests {

// The SFTP server component serving a fresh root folder on a free loopback port, in a process
// of its own as the server program runs it, letting in one user with a password.
class ScannerServer {
public:
    static inline const QString kUser = QStringLiteral("Harborvision");
    static inline const QString kPassword = QStringLiteral("Count-2026");

    // refuseDownload n > 0: the server refuses the n-th download it is asked for.
    explicit ScannerServer(int refuseDownload = 0);
    ~ScannerServer();

    int Port() const { return m_port; }
    QString Root() const { return m_dir.path() + QStringLiteral("/root"); }

    // Starts a new server process on the same root folder (and a new port).
    void Restart(int refuseDownload = 0);

    // Uploads the files of localFolder named in names into folder below the root with
    // OpenSSH's sftp, as a scanner does; true when sftp succeeded.
    bool PutAsScanner(const QString& localFolder, const QStringList& names, const QString& folder);
    // The plain files in folder below the root, sorted.
    QStringList FilesIn(const QString& folder) const;

private:
    void Start(int refuseDownload);
    void Stop();

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

}  // namespace tests
