/*
 * Client test cases shared by whatever SFTP server an SftpPeer starts. initTestCase starts the
 * peer or skips every case. init gives each test function its own folder on the server's disk and
 * locally, and Logon returns a connected client whose remote path is that folder, so Disk() paths
 * name the same files as the client's relative names. The tests drive TiphSFTP through its calls
 * and events and check the outcome on disk, while CodeOf turns the thrown EiphSFTP into its code
 * and message. Some cases also count threads and open descriptors, and check that events arrive on
 * the application thread.
 */
#include "tests/sftp_client/ClientCases.h"

#include "tests/sftp_client/OpenSshServer.h"
#include "tests/support/ProcessResources.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/resource.h>

using namespace platform::sftp;

namespace tests {

// The same seed always gives the same bytes. The 1 MiB block is refilled each round and only the
// remaining bytes are written: 3 MiB + 12345 bytes takes three full blocks and then 12345 bytes. A
// failed check returns from this helper only, and the test is still marked failed.
void WriteRandomFile(const QString& path, qint64 size, quint32 seed) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QRandomGenerator gen(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, block.size());
        // The block size is a multiple of four, so the quint32 words cover the whole block.
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        QCOMPARE(f.write(block.constData(), n), n);
        left -= n;
    }
}

// A file that cannot be opened gives an empty sum instead of failing.
QByteArray FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

namespace {

// Returns 0 when the call completes, or the code of the thrown EiphSFTP, and optionally passes out
// its message. Other exception types propagate. Setting SFTP_TEST_VERBOSE prints each caught code
// and message.
int CodeOf(const std::function<void()>& call, QString* message = nullptr) {
    try {
        call();
    } catch (const EiphSFTP& e) {
        if (message) *message = e.Message();
        if (qEnvironmentVariableIsSet("SFTP_TEST_VERBOSE")) qInfo("%d %s", e.Code(), qPrintable(e.Message()));
        return e.Code();
    }
    return 0;
}

// The server's listing order is not relied on, so results are compared sorted against the already
// sorted expected lists.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

ClientCases::ClientCases(std::unique_ptr<SftpPeer> peer) : m_peer(std::move(peer)) {}

void ClientCases::initTestCase() {
    // When Start fails, it fills m_skip with the reason.
    if (!m_peer->Start(&m_skip)) QSKIP(qPrintable(QStringLiteral("SFTP server cannot run here: ") + m_skip));
}

void ClientCases::init() {
    // The folder is named after the test function, so every data row of a function shares it.
    // Removing and recreating it here gives each row an empty one.
    m_testFolder = QString::fromLatin1(QTest::currentTestFunction());
    QDir(Disk()).removeRecursively();
    QVERIFY(QDir().mkpath(Disk()));
    m_localFolder = m_localRoot.path() + u'/' + m_testFolder;
    QDir(m_localFolder).removeRecursively();
    QVERIFY(QDir().mkpath(m_localFolder));
}

void ClientCases::cleanup() {
    QDir(Disk()).removeRecursively();
    QDir(m_localFolder).removeRecursively();
}

// With no name, gives the test folder itself.
QString ClientCases::Disk(const QString& name) const {
    const QString folder = m_peer->DiskFolder() + u'/' + m_testFolder;
    return name.isEmpty() ? folder : folder + u'/' + name;
}

QString ClientCases::Local(const QString& name) const { return m_localFolder + u'/' + name; }

// Any host key is accepted. The peer's folder is set before logging on, and the test folder
// afterwards, relative to it. As changingTheWorkingFolder shows, RemotePath then holds an absolute
// path.
std::unique_ptr<TiphSFTP> ClientCases::Logon() {
    auto client = std::make_unique<TiphSFTP>();
    m_peer->Configure(*client);
    client->OnSSHServerAuthentication = [](TSSHServerAuthenticationEvent& e) { e.Accept = true; };
    client->SetRemotePath(m_peer->RemoteFolder());
    client->SSHLogon(client->SSHHost(), client->SSHPort());
    client->SetRemotePath(m_testFolder);
    return client;
}

// The host key event must fire exactly once, on the application thread, during the logon. The
// fingerprint is "SHA256:" followed by the unpadded base64 of the SHA-256 of the raw key, and
// HostKeyBase64 must decode to that raw key.
void ClientCases::hostKeyIsShownOnTheCallingThread() {
    TiphSFTP client;
    m_peer->Configure(client);
    int shown = 0;
    TSSHServerAuthenticationEvent seen;
    client.OnSSHServerAuthentication = [&](TSSHServerAuthenticationEvent& e) {
        ++shown;
        QCOMPARE(QThread::currentThread(), qApp->thread());
        seen = e;
        e.Accept = true;
    };
    client.SSHLogon(client.SSHHost(), client.SSHPort());
    QVERIFY(client.Connected());
    QCOMPARE(shown, 1);
    QCOMPARE(seen.Fingerprint, m_peer->HostKeyFingerprint());
    QCOMPARE(seen.KeyAlgorithm, m_peer->HostKeyAlgorithm());
    QCOMPARE(QByteArray::fromBase64(seen.HostKeyBase64.toLatin1()), seen.HostKey);
    const QByteArray hash = QCryptographicHash::hash(seen.HostKey, QCryptographicHash::Sha256);
    QCOMPARE(QStringLiteral("SHA256:") + QString::fromLatin1(hash.toBase64(QByteArray::OmitTrailingEquals)), seen.Fingerprint);
    client.SSHLogoff();
    QVERIFY(!client.Connected());
}

void ClientCases::hostKeyNotAcceptedFailsTheLogon() {
    TiphSFTP client;
    m_peer->Configure(client);
    client.OnSSHServerAuthentication = [](TSSHServerAuthenticationEvent& e) { e.Accept = false; };
    QString message;
    // A rejected key fails with kHostKeyRejected, and the message names the fingerprint.
    QCOMPARE(CodeOf([&] { client.SSHLogon(client.SSHHost(), client.SSHPort()); }, &message), ErrorCodes::kHostKeyRejected);
    QVERIFY2(message.contains(m_peer->HostKeyFingerprint()), qPrintable(message));
    QVERIFY(!client.Connected());
    // The same component logs on once the key is accepted.
    client.OnSSHServerAuthentication = [](TSSHServerAuthenticationEvent& e) { e.Accept = true; };
    client.SSHLogon(client.SSHHost(), client.SSHPort());
    QVERIFY(client.Connected());
}

// Calling Interrupt from inside the logon's own event ends the logon with kInterrupted and leaves
// no connection.
void ClientCases::interruptDuringLogon() {
    TiphSFTP client;
    m_peer->Configure(client);
    client.OnSSHServerAuthentication = [&](TSSHServerAuthenticationEvent& e) {
        e.Accept = true;
        client.Interrupt();
    };
    QCOMPARE(CodeOf([&] { client.SSHLogon(client.SSHHost(), client.SSHPort()); }), ErrorCodes::kInterrupted);
    QVERIFY(!client.Connected());
}

// The failure message names the user but never contains the password.
void ClientCases::refusedLogin() {
    TiphSFTP client;
    m_peer->Configure(client);
    client.OnSSHServerAuthentication = [](TSSHServerAuthenticationEvent& e) { e.Accept = true; };
    client.SetSSHAuthMode(amPassword);
    client.SetSSHPassword("Wrong-Password-4711");
    QString message;
    QCOMPARE(CodeOf([&] { client.SSHLogon(client.SSHHost(), client.SSHPort()); }, &message), ErrorCodes::kAuthFailed);
    QVERIFY2(message.contains(client.SSHUser()), qPrintable(message));
    QVERIFY(!message.contains("Wrong-Password"));
    QVERIFY(!client.Connected());
}

// Masks apply to folders as well as files. An empty mask lists the same entries as "*". A "?"
// matches exactly one character, so "_22" is left out. Matching is case-sensitive, so "tallyfox"
// matches nothing and "*.txt" misses notes.TXT.
void ClientCases::listingWithMasks_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("dirs");
    const QStringList all = {"Tallyfox_Upload_1.txt", "Tallyfox_Upload_22.txt", "items.csv", "notes.TXT"};
    QTest::newRow("star") << "*" << all << QStringList{"Archive", "Tallyfox"};
    QTest::newRow("empty mask") << "" << all << QStringList{"Archive", "Tallyfox"};
    QTest::newRow("prefix and suffix") << "Tallyfox_Upload_*.txt" << QStringList{"Tallyfox_Upload_1.txt", "Tallyfox_Upload_22.txt"}
                                       << QStringList{};
    QTest::newRow("question mark") << "Tallyfox_Upload_?.txt" << QStringList{"Tallyfox_Upload_1.txt"} << QStringList{};
    QTest::newRow("exact folder name") << "Tallyfox" << QStringList{} << QStringList{"Tallyfox"};
    QTest::newRow("case matters") << "tallyfox" << QStringList{} << QStringList{};
    QTest::newRow("suffix is case-sensitive") << "*.txt" << QStringList{"Tallyfox_Upload_1.txt", "Tallyfox_Upload_22.txt"}
                                              << QStringList{};
    QTest::newRow("no match") << "*.pdf" << QStringList{} << QStringList{};
}

void ClientCases::listingWithMasks() {
    QFETCH(QString, mask);
    QFETCH(QStringList, files);
    QFETCH(QStringList, dirs);
    for (const char* name : {"Tallyfox_Upload_1.txt", "Tallyfox_Upload_22.txt", "items.csv", "notes.TXT"})
        WriteFile(Disk(QString::fromLatin1(name)), "x");
    QVERIFY(QDir().mkpath(Disk("Archive")));
    QVERIFY(QDir().mkpath(Disk("Tallyfox")));
    auto client = Logon();
    QStringList seenFiles, seenDirs;
    // Each file holds the single byte "x", so every file entry reports a size of 1 and a valid
    // time.
    client->OnDirList = [&](TDirListEvent& e) {
        QCOMPARE(QThread::currentThread(), qApp->thread());
        (e.IsDir ? seenDirs : seenFiles).append(e.FileName);
        if (!e.IsDir) {
            QCOMPARE(e.FileSize, qint64(1));
            QVERIFY(e.FileTime.isValid());
        }
    };
    client->SetRemoteFile(mask);
    client->ListDirectory();
    QCOMPARE(Sorted(seenFiles), files);
    QCOMPARE(Sorted(seenDirs), dirs);
}

void ClientCases::uploadAndDownloadKeepEveryByte() {
    // A size that is not a whole number of blocks also tests the partial last block.
    WriteRandomFile(Local("up.bin"), 3 * 1024 * 1024 + 12345, 1);
    auto client = Logon();
    QList<int> percents;
    int starts = 0;
    // The percent list is cleared at each start, so it only holds the progress of the current
    // transfer.
    client->OnStartTransfer = [&](TStartTransferEvent& e) {
        ++starts;
        QCOMPARE(e.LocalFile, client->LocalFile());
        percents.clear();
    };
    client->OnTransfer = [&](TTransferEvent& e) {
        QCOMPARE(QThread::currentThread(), qApp->thread());
        percents.append(e.PercentDone);
    };
    client->SetOverwrite(true);
    client->SetLocalFile(Local("up.bin"));
    client->SetRemoteFile("remote.bin");
    client->Upload();
    QCOMPARE(starts, 1);
    QCOMPARE(FileSha256(Disk("remote.bin")), FileSha256(Local("up.bin")));
    QVERIFY(!percents.isEmpty());
    // Progress must end at 100 and never go down.
    QCOMPARE(percents.last(), 100);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));

    // The download reuses the remote name that was just uploaded.
    client->SetLocalFile(Local("down.bin"));
    client->Download();
    QCOMPARE(starts, 2);
    QCOMPARE(FileSha256(Local("down.bin")), FileSha256(Local("up.bin")));
    QCOMPARE(percents.last(), 100);

    // An empty file travels too.
    WriteFile(Local("empty.txt"), "");
    client->SetLocalFile(Local("empty.txt"));
    client->SetRemoteFile("empty.txt");
    client->Upload();
    QVERIFY(QFileInfo::exists(Disk("empty.txt")));
    client->SetLocalFile(Local("empty-back.txt"));
    client->Download();
    QCOMPARE(QFileInfo(Local("empty-back.txt")).size(), 0);
}

// Replacing a longer remote file with a shorter one must truncate it. The download must replace
// the local content completely.
void ClientCases::transfersReplaceExistingFiles() {
    WriteFile(Disk("items.txt"), "old remote content that is longer than the new one");
    WriteFile(Local("items.txt"), "new");
    auto client = Logon();
    client->SetOverwrite(true);
    client->SetLocalFile(Local("items.txt"));
    client->SetRemoteFile("items.txt");
    client->Upload();
    QCOMPARE(ReadFile(Disk("items.txt")), QByteArray("new"));

    WriteFile(Disk("count.txt"), "fresh");
    WriteFile(Local("count.txt"), "stale local content");
    client->SetLocalFile(Local("count.txt"));
    client->SetRemoteFile("count.txt");
    client->Download();
    QCOMPARE(ReadFile(Local("count.txt")), QByteArray("fresh"));
    // Hidden files are counted too, so any temporary file left behind would make three.
    QCOMPARE(QDir(m_localFolder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Without overwrite, the upload fails with some nonzero code and the download fails with
// kFileExists. Neither target changes, and the session stays connected.
void ClientCases::noOverwriteKeepsTarget() {
    WriteFile(Disk("a.txt"), "remote");
    WriteFile(Local("a.txt"), "local");
    auto client = Logon();
    client->SetOverwrite(false);
    client->SetLocalFile(Local("a.txt"));
    client->SetRemoteFile("a.txt");
    QVERIFY(CodeOf([&] { client->Upload(); }) != 0);
    QCOMPARE(ReadFile(Disk("a.txt")), QByteArray("remote"));
    QCOMPARE(CodeOf([&] { client->Download(); }), ErrorCodes::kFileExists);
    QCOMPARE(ReadFile(Local("a.txt")), QByteArray("local"));
    QVERIFY(client->Connected());
}

void ClientCases::deleteAndMakeDirectory() {
    WriteFile(Disk("old.txt"), "x");
    auto client = Logon();
    client->MakeDirectory("Tallyfox");
    QVERIFY(QFileInfo(Disk("Tallyfox")).isDir());
    client->DeleteFile("old.txt");
    QVERIFY(!QFileInfo::exists(Disk("old.txt")));
    // Names with an absolute path work from any working folder.
    WriteFile(Disk("Tallyfox/inner.txt"), "x");
    // An absolute name is built from the current remote path.
    client->DeleteFile(client->RemotePath() + "/Tallyfox/inner.txt");
    QVERIFY(!QFileInfo::exists(Disk("Tallyfox/inner.txt")));
}

void ClientCases::changingTheWorkingFolder() {
    QVERIFY(QDir().mkpath(Disk("Tallyfox")));
    WriteFile(Disk("Tallyfox/inside.txt"), "x");
    auto client = Logon();
    const QString top = client->RemotePath();
    QVERIFY(top.startsWith(u'/'));
    client->SetRemotePath("Tallyfox");
    QCOMPARE(client->RemotePath(), top + "/Tallyfox");
    QStringList names;
    client->OnDirList = [&](TDirListEvent& e) { names.append(e.FileName); };
    client->SetRemoteFile("*");
    client->ListDirectory();
    QCOMPARE(names, QStringList{"inside.txt"});

    // A missing folder fails with a server status code and leaves the working folder as it was. A
    // file given as the folder also fails.
    QVERIFY(CodeOf([&] { client->SetRemotePath("missing"); }) >= ErrorCodes::kServerStatusBase);
    QCOMPARE(client->RemotePath(), top + "/Tallyfox");
    QVERIFY(CodeOf([&] { client->SetRemotePath("inside.txt"); }) != 0);
    client->SetRemotePath("/");
    QCOMPARE(client->RemotePath(), QStringLiteral("/"));
    QVERIFY(client->Connected());
}

// Each row names an operation and the expected code. A code of 0 checks only that the failure is a
// server status.
void ClientCases::failuresNameThePath_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("code");
    QTest::newRow("delete missing") << "delete" << ErrorCodes::kServerStatusBase + 2;
    QTest::newRow("download missing") << "download" << ErrorCodes::kServerStatusBase + 2;
    QTest::newRow("mkdir existing") << "mkdir" << 0;
    QTest::newRow("list missing folder") << "list" << ErrorCodes::kServerStatusBase + 2;
    QTest::newRow("upload into missing folder") << "upload" << ErrorCodes::kServerStatusBase + 2;
}

void ClientCases::failuresNameThePath() {
    QFETCH(QString, operation);
    QFETCH(int, code);
    // "exists" serves as the existing folder for mkdir, and for list, which enters it before it is
    // removed.
    QVERIFY(QDir().mkpath(Disk("exists")));
    WriteFile(Local("file.txt"), "x");
    auto client = Logon();
    int errorEvents = 0;
    client->OnError = [&](TErrorEvent&) { ++errorEvents; };
    QString message;
    QString named;
    int got = 0;
    if (operation == "delete") {
        named = "missing.txt";
        got = CodeOf([&] { client->DeleteFile(named); }, &message);
    } else if (operation == "download") {
        named = "missing.txt";
        client->SetRemoteFile(named);
        client->SetLocalFile(Local("missing.txt"));
        got = CodeOf([&] { client->Download(); }, &message);
        QVERIFY(!QFileInfo::exists(Local("missing.txt")));
    } else if (operation == "mkdir") {
        named = "exists";
        got = CodeOf([&] { client->MakeDirectory(named); }, &message);
    } else if (operation == "list") {
        named = "gone";
        client->SetRemotePath("exists");
        // The folder is removed on disk after the client entered it, so the listing fails.
        QDir(Disk("exists")).removeRecursively();
        client->SetRemoteFile("*");
        got = CodeOf([&] { client->ListDirectory(); }, &message);
    } else if (operation == "upload") {
        named = "nowhere/file.txt";
        client->SetRemoteFile(named);
        client->SetLocalFile(Local("file.txt"));
        got = CodeOf([&] { client->Upload(); }, &message);
    }
    // The message is printed as the failure text, to show what the server answered.
    QVERIFY2(got >= ErrorCodes::kServerStatusBase, qPrintable(message));
    if (code) QCOMPARE(got, code);
    if (operation != "list") QVERIFY2(message.contains(named), qPrintable(message));
    QCOMPARE(errorEvents, 0);  // the exception says it all
    QVERIFY(client->Connected());
}

// 64 MiB gives enough progress events to interrupt at 3 %. The target must keep its old content,
// and no partial or temporary file may be left next to it.
void ClientCases::interruptedDownloadLeavesTargetUntouched() {
    WriteRandomFile(Disk("big.bin"), 64 * 1024 * 1024, 2);
    WriteFile(Local("big.bin"), "the old local file");
    auto client = Logon();
    client->SetOverwrite(true);
    client->OnTransfer = [&](TTransferEvent& e) {
        if (e.PercentDone >= 3) client->Interrupt();
    };
    client->SetLocalFile(Local("big.bin"));
    client->SetRemoteFile("big.bin");
    QCOMPARE(CodeOf([&] { client->Download(); }), ErrorCodes::kInterrupted);
    QCOMPARE(ReadFile(Local("big.bin")), QByteArray("the old local file"));
    QCOMPARE(QDir(m_localFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});

    // The connection survives; with Cancel from the event the same happens to a new target.
    QVERIFY(client->Connected());
    // Setting Cancel in the event must end the download with kInterrupted and create no new
    // target.
    client->OnTransfer = [&](TTransferEvent& e) { e.Cancel = e.PercentDone >= 3; };
    client->SetLocalFile(Local("new.bin"));
    QCOMPARE(CodeOf([&] { client->Download(); }), ErrorCodes::kInterrupted);
    QCOMPARE(QDir(m_localFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
    client->OnTransfer = nullptr;
    // With no handler, the same download then runs to the end on the same connection.
    client->Download();
    QCOMPARE(FileSha256(Local("new.bin")), FileSha256(Disk("big.bin")));
}

namespace {
// Lets this process write no file beyond bytes while it lives; a write past that fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // m_oldHandler is declared before m_limit, so SIGXFSZ is ignored before the limit is built.
    explicit FileSizeLimit(rlim_t bytes)
        : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN)), m_limit(std::in_place, RLIMIT_FSIZE, bytes) {}
    ~FileSizeLimit() {
        // The old limit comes back before SIGXFSZ's old handler, so no write meets the limit
        // while the signal would end the process.
        m_limit.reset();
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    void (*m_oldHandler)(int);
    // Kept in an optional so the destructor can end the limit before it restores the handler.
    std::optional<tests::SoftLimit> m_limit;
};
}  // namespace

// An 8 MiB download against a 1 MiB file size limit cannot be written. It must fail with
// kLocalFile, naming the local path and the system's EFBIG text.
void ClientCases::downloadThatCannotBeWrittenKeepsTarget() {
    WriteRandomFile(Disk("big.bin"), 8 * 1024 * 1024, 4);
    WriteFile(Local("big.bin"), "the old local file");
    auto client = Logon();
    client->SetOverwrite(true);
    client->SetLocalFile(Local("big.bin"));
    client->SetRemoteFile("big.bin");
    const int threadsBefore = Threads();
    QString message;
    {
        FileSizeLimit limit(1024 * 1024);
        QCOMPARE(CodeOf([&] { client->Download(); }, &message), ErrorCodes::kLocalFile);
    }
    QVERIFY2(message.contains(Local("big.bin")) && message.contains(QString::fromLocal8Bit(strerror(EFBIG))),
             qPrintable(message));
    QCOMPARE(ReadFile(Local("big.bin")), QByteArray("the old local file"));
    QCOMPARE(QDir(m_localFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
    QCOMPARE(Threads(), threadsBefore);  // the thread that wrote the file has ended
    // The session stays in step: the same download now succeeds.
    QVERIFY(client->Connected());
    client->Download();
    QCOMPARE(FileSha256(Local("big.bin")), FileSha256(Disk("big.bin")));
    QCOMPARE(Threads(), threadsBefore);
}

// An interrupted upload must leave the server folder empty, hidden files included.
void ClientCases::interruptedUploadLeavesNoPartialFile() {
    WriteRandomFile(Local("big.bin"), 64 * 1024 * 1024, 3);
    auto client = Logon();
    client->SetOverwrite(true);
    client->OnTransfer = [&](TTransferEvent& e) {
        if (e.PercentDone >= 3) client->Interrupt();
    };
    client->SetLocalFile(Local("big.bin"));
    client->SetRemoteFile("big.bin");
    QCOMPARE(CodeOf([&] { client->Upload(); }), ErrorCodes::kInterrupted);
    QCOMPARE(QDir(Disk()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QVERIFY(client->Connected());
    client->OnTransfer = nullptr;
    client->Upload();
    QCOMPARE(FileSha256(Disk("big.bin")), FileSha256(Local("big.bin")));
}

void ClientCases::interruptAtTheStartIsNoSuccess() {
    WriteFile(Disk("a.txt"), "remote");
    WriteFile(Local("a.txt"), "local");
    auto client = Logon();
    client->SetOverwrite(true);
    client->SetLocalFile(Local("a.txt"));
    client->SetRemoteFile("a.txt");
    // The interrupt arrives with the first window events of the call, before any data moved.
    QTimer::singleShot(0, [&] { client->Interrupt(); });
    QCOMPARE(CodeOf([&] { client->Download(); }), ErrorCodes::kInterrupted);
    QCOMPARE(ReadFile(Local("a.txt")), QByteArray("local"));
    QTimer::singleShot(0, [&] { client->Interrupt(); });
    QCOMPARE(CodeOf([&] { client->Upload(); }), ErrorCodes::kInterrupted);
    // The remote a.txt held "remote" before, so only its absence passes.
    QVERIFY(!QFileInfo::exists(Disk("a.txt")));  // never left truncated under its name
    QVERIFY(client->Connected());
}

// The 1 ms timer counts ticks. Ticks counted after the start event prove that the event loop kept
// running while Upload was in progress.
void ClientCases::windowStaysAliveDuringCalls() {
    WriteRandomFile(Local("big.bin"), 48 * 1024 * 1024, 4);
    auto client = Logon();
    int ticks = 0;
    int ticksAtStart = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    client->OnStartTransfer = [&](TStartTransferEvent&) { ticksAtStart = ticks; };
    client->OnTransfer = [&](TTransferEvent& e) {
        // Slow the transfer down a little so that the timer has the chance to fire during it.
        if (e.PercentDone % 10 == 0) QThread::msleep(5);
    };
    client->SetOverwrite(true);
    client->SetLocalFile(Local("big.bin"));
    client->SetRemoteFile("big.bin");
    client->Upload();
    QVERIFY(ticksAtStart >= 0);
    QVERIFY2(ticks > ticksAtStart, "no window event was processed while the upload ran");
}

// 100 MiB + 7 bytes crosses many blocks and ends on an odd tail. The local copy is removed, so the
// download has to create it again.
void ClientCases::largeFileIntegrity() {
    WriteRandomFile(Local("large.bin"), 100 * 1024 * 1024 + 7, 5);
    const QByteArray sum = FileSha256(Local("large.bin"));
    auto client = Logon();
    client->SetOverwrite(true);
    client->SetLocalFile(Local("large.bin"));
    client->SetRemoteFile("large.bin");
    client->Upload();
    QCOMPARE(FileSha256(Disk("large.bin")), sum);
    QFile::remove(Local("large.bin"));
    client->Download();
    QCOMPARE(FileSha256(Local("large.bin")), sum);
}

void ClientCases::connectionRefused() {
    TiphSFTP client;
    m_peer->Configure(client);
    QString message;
    // A loopback port with no listener, so the connection is refused. The message must name the
    // port.
    const int port = FreeLoopbackPort();
    QCOMPARE(CodeOf([&] { client.SSHLogon("127.0.0.1", port); }, &message), ErrorCodes::kConnectFailed);
    QVERIFY2(message.contains(QString::number(port)), qPrintable(message));
    QVERIFY(!client.Connected());
    // Calls made while not connected fail with kNotConnected instead of trying to connect.
    QCOMPARE(CodeOf([&] { client.ListDirectory(); }), ErrorCodes::kNotConnected);
}

void ClientCases::timeoutAgainstSilentPort() {
    QTcpServer silent;  // accepts connections (the system does) and never says a word
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    TiphSFTP client;
    m_peer->Configure(client);
    // With a one-second timeout against a port that never answers, the logon must fail with
    // kTimeout, and the message must say "1 second".
    client.SetTimeout(1);
    QString message;
    QCOMPARE(CodeOf([&] { client.SSHLogon("127.0.0.1", silent.serverPort()); }, &message), ErrorCodes::kTimeout);
    QVERIFY2(message.contains("1 second"), qPrintable(message));
    QVERIFY(!client.Connected());
}

// Every way a connection ends gives back its descriptors: logoff, refused login, interrupted
// logon, refused connection, time-out. A program polling the server all day would otherwise
// run out of them.
void ClientCases::connectionsReleaseTheirDescriptors() {
    // One round covers logoff, refused login, interrupted logon and refused connection. Every
    // client is destroyed when the round ends.
    auto connectInEveryWay = [&] {
        Logon()->SSHLogoff();
        TiphSFTP refused;
        m_peer->Configure(refused);
        refused.OnSSHServerAuthentication = [](TSSHServerAuthenticationEvent& e) { e.Accept = true; };
        refused.SetSSHAuthMode(amPassword);
        refused.SetSSHPassword("Wrong-Password-4711");
        QCOMPARE(CodeOf([&] { refused.SSHLogon(refused.SSHHost(), refused.SSHPort()); }), ErrorCodes::kAuthFailed);
        TiphSFTP interrupted;
        m_peer->Configure(interrupted);
        interrupted.OnSSHServerAuthentication = [&](TSSHServerAuthenticationEvent& e) {
            e.Accept = true;
            interrupted.Interrupt();
        };
        QCOMPARE(CodeOf([&] { interrupted.SSHLogon(interrupted.SSHHost(), interrupted.SSHPort()); }),
                 ErrorCodes::kInterrupted);
        TiphSFTP nobodyListens;
        m_peer->Configure(nobodyListens);
        QCOMPARE(CodeOf([&] { nobodyListens.SSHLogon("127.0.0.1", FreeLoopbackPort()); }), ErrorCodes::kConnectFailed);
    };
    // The warm-up round runs before counting, so that descriptors kept for the whole run are not
    // taken as leaks.
    connectInEveryWay();  // the libraries open what they keep for the whole run
    if (QTest::currentTestFailed()) return;
    const int before = OpenDescriptorCount();
    // Ten rounds would show a leak as a growing count. The loop stops at the first failure.
    for (int round = 0; round < 10 && !QTest::currentTestFailed(); ++round) connectInEveryWay();
    {
        QTcpServer silent;  // its accepted connection goes with it
        // The time-out case runs once, inside this block, so that the silent server and its
        // accepted socket are gone before the count.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TiphSFTP timedOut;
        m_peer->Configure(timedOut);
        timedOut.SetTimeout(1);
        QCOMPARE(CodeOf([&] { timedOut.SSHLogon("127.0.0.1", silent.serverPort()); }), ErrorCodes::kTimeout);
    }
    // A server in this process ends its side of each connection in its own time.
    const bool released = QTest::qWaitFor([&] { return OpenDescriptorCount() <= before; }, 10000);
    QVERIFY2(released, qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(OpenDescriptorCount()).arg(before)));
}

}  // namespace tests
