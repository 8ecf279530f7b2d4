/*
 * Drives a separate SFTP server process for the tests. The constructor makes the root folder, then
 * Start launches the process with the root, a host-key store, the fixed credentials and the
 * refusal count, and blocks until the process prints its port. Stop closes the process's standard
 * input, which makes the process end, and kills it after 15 s. Restart is Stop then Start on the
 * same root, so uploaded files survive while the port changes. PutAsScanner reaches that root as
 * an SFTP client, and FilesIn reads it straight from disk.
 */
#include "tests/scanner_run/ScannerServer.h"

#include <QCoreApplication>
#include <QDir>

namespace tests {

namespace {

// The same password protects the exported store and is handed to the server process, so the two
// uses must match.
const QString kStorePassword = QStringLiteral("store-secret");

// Any openssl failure or a wait over 60 s aborts the whole test program with openssl's error
// output.
void RunOpenssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        qFatal("openssl failed: %s", openssl.readAllStandardError().constData());
}

// A PKCS #12 store with a self-signed certificate for "QVSFTPServer", made once per test run.
QString HostKeyStore() {
    // Static locals: the folder and store are made on the first call and reused by every server in
    // the run, restarts included.
    static QTemporaryDir folder;
    static const QString store = [] {
        const QString base = folder.path() + QStringLiteral("/host");
        // -nodes leaves the private key unencrypted so the pkcs12 step can read it without a
        // prompt. The CN matches the subject the server process selects.
        RunOpenssl({"req", "-x509", "-newkey", "ed25519", "-nodes", "-keyout", base + ".key", "-out", base + ".crt",
                    "-days", "30", "-subj", "/O=Quorvel/CN=QVSFTPServer"});
        RunOpenssl({"pkcs12", "-export", "-inkey", base + ".key", "-in", base + ".crt", "-out", base + ".pfx",
                    "-passout", "pass:" + kStorePassword});
        return base + QStringLiteral(".pfx");
    }();
    return store;
}

}  // namespace

ScannerServer::ScannerServer(int refuseDownload) {
    // Root() is a subfolder of the temporary folder and must exist before the server is told to
    // serve it.
    QDir().mkpath(Root());
    Start(refuseDownload);
}

ScannerServer::~ScannerServer() { Stop(); }

void ScannerServer::Start(int refuseDownload) {
    // The server program is expected beside the test binary.
    m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/scanner_server_process"));
    m_process.setArguments(
        {Root(), HostKeyStore(), kStorePassword, kUser, kPassword, QString::number(refuseDownload)});
    // Stderr is forwarded to the test's own output, so stdout carries only the port line read
    // below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) qFatal("the server process did not start");
    // Waits for a whole line, up to 30 s per wait. The port is known only after the server listens
    // on port 0.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000)) qFatal("the server process did not report its port");
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT ")) qFatal("unexpected server output: %s", line.constData());
    // Takes the text after "PORT ": for example, "PORT 40123" gives 40123.
    m_port = line.mid(5).toInt();
}

void ScannerServer::Stop() {
    // An already ended process needs nothing, so a Stop after Stop does no harm.
    if (m_process.state() == QProcess::NotRunning) return;
    // Closing stdin ends the process's event loop and shuts its server down. Kill is the fallback
    // after 15 s.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void ScannerServer::Restart(int refuseDownload) {
    Stop();
    Start(refuseDownload);
}

bool ScannerServer::PutAsScanner(const QString& localFolder, const QStringList& names, const QString& folder) {
    // The leading dash on -mkdir lets the sftp batch go on when the folder already exists. The
    // puts use names relative to localFolder, the working directory.
    QStringList commands{QStringLiteral("-mkdir ") + folder, QStringLiteral("cd ") + folder};
    for (const QString& name : names) commands << QStringLiteral("put ") + name;
    QProcess sftp;
    sftp.setWorkingDirectory(localFolder);
    // sshpass supplies the password. The options ignore config files, skip host-key checks and
    // storage, and allow one password attempt only, and -b - reads the batch from stdin.
    sftp.start(QStringLiteral("sshpass"),
               {"-p", kPassword, "sftp", "-F", "/dev/null", "-o", "BatchMode=no", "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o",
                "PreferredAuthentications=password", "-o", "NumberOfPasswordPrompts=1", "-o", "LogLevel=ERROR", "-P",
                QString::number(m_port), "-b", "-", kUser + QStringLiteral("@127.0.0.1")});
    sftp.write((commands.join(u'\n') + u'\n').toUtf8());
    // Closing stdin marks the end of the batch so sftp can finish.
    sftp.closeWriteChannel();
    // A hang beyond 60 s is killed and counts as failure.
    if (!sftp.waitForFinished(60000)) {
        sftp.kill();
        sftp.waitForFinished();
        return false;
    }
    if (sftp.exitCode() != 0) qWarning("sftp: %s", sftp.readAllStandardError().constData());
    // Success needs a normal exit with code 0; a nonzero code also logs sftp's stderr.
    return sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
}

QStringList ScannerServer::FilesIn(const QString& folder) const {
    // Names only, sorted; a missing folder gives an empty list.
    return QDir(Root() + u'/' + folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace tests
