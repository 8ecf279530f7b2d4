/*
 * Tests the SFTP request processor and its rooted file system directly, with no network: requests
 * are built with wire::Writer, passed to Handle, and the replies are decoded here. initTestCase
 * lays out a temporary root holding links that point inside and outside it, a settings file with a
 * save-in-progress copy, a key store in a subfolder and a folder of the server's own. Each
 * protected-path test gets a fresh processor that has already had its INIT. After each request,
 * the fixture is checked to be unchanged. Path normalization, the inside-the-root check and
 * protected-name matching are tested as plain functions. Two further tests cover the advertised
 * limits, the read cap and requests sent before INIT.
 */
#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"
#include "platform/sftp/wire/SftpReader.h"
#include "platform/sftp/wire/SftpWriter.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

using namespace platform::sftp;
using tests::sftp::Body;
using tests::sftp::HandleOf;
using tests::sftp::ReadFile;
using tests::sftp::StatusOf;
using tests::sftp::WriteFile;

namespace {

// Reply type and, for a status reply, its code.
std::pair<int, int> Kind(const std::string& reply) {
    // The first four bytes of a reply come before its type byte, so they are skipped. The request
    // id after the type is also skipped. An empty reply gives type 0, and a status reply cut short
    // gives code 99, so either fails the comparison in the tests.
    wire::Reader r(std::string_view(reply).substr(4));
    const int type = r.U8().value_or(0);
    r.U32();
    return {type, type == wire::FxpStatus ? int(r.U32().value_or(99)) : -1};
}

// Permission bits of a file.
int Mode(const QString& path) {
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. A path that cannot be stat'ed gives -1.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// Client paths resolved against the root, and requests OpenSSH's sftp never sends.
class TestSftpRequestProcessor : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Lives inside the temporary folder, so secret.txt one level up lies outside the root. The
    // sibling root2 shares the root's name as a prefix.
    QString Root() const { return m_dir.path() + "/root"; }

    // The server's own files: the settings with a save in progress beside them, a key store in
    // a subfolder, and a folder of its own.
    QString Settings() const { return Root() + "/QVSFTPServer.ini"; }
    QString Store() const { return Root() + "/sub/QVSFTPServer.pfx"; }
    QString OwnFolder() const { return Root() + "/UploadJournal"; }

    // Joins what ProtectedPath returns for the settings file, the key store and the server's own
    // folder into the single list the RootedFileSystem constructor takes.
    std::vector<std::string> ProtectedPaths() const {
        auto paths = RootedFileSystem::ProtectedPath(Settings().toStdString());
        for (auto& path : RootedFileSystem::ProtectedPath(Store().toStdString())) paths.push_back(path);
        for (auto& path : RootedFileSystem::ProtectedPath(OwnFolder().toStdString())) paths.push_back(path);
        return paths;
    }

    std::unique_ptr<SftpRequestProcessor> Processor() {
        // The root is passed as its canonical path, so that targets resolved through links can be
        // compared against it.
        auto p = std::make_unique<SftpRequestProcessor>(
            RootedFileSystem(QDir(Root()).canonicalPath().toStdString(), ProtectedPaths()), "/", nullptr, 1, "u");
        // Sends INIT version 3 first, because a processor that has not had INIT closes the session
        // on any other request (see readIsCappedAndRequestsBeforeInitClose).
        p->Handle(Body(std::move(wire::Writer(wire::FxpInit).U32(3))));
        return p;
    }

private slots:
    // The layout gives the root exactly nine entries: sub, plain, UploadJournal, the settings
    // file, its save copy and four links. sub holds a.txt and the key store, and UploadJournal
    // holds one entry. requests() checks these counts after every row.
    void initTestCase() {
        QDir(m_dir.path()).mkpath("root/sub");
        QDir(m_dir.path()).mkpath("root2");
        WriteFile(Root() + "/sub/a.txt", "a");
        WriteFile(m_dir.path() + "/secret.txt", "secret");
        QFile::link(Root() + "/sub/a.txt", Root() + "/inside_link");
        // Resolves to secret.txt outside the root, so opening, stat'ing or readlink on this link
        // must not reach it.
        QFile::link(m_dir.path() + "/secret.txt", Root() + "/outside_link");
        WriteFile(Settings(), "LoginPassword=x");
        WriteFile(Settings() + ".Ab12Cd", "LoginPassword=y");
        WriteFile(Store(), "key");
        QDir().mkpath(OwnFolder());
        WriteFile(OwnFolder() + "/entry", "own");
        // A second name for the settings file that lies inside the root, used to check that
        // protection follows links.
        QFile::link(Settings(), Root() + "/settings_link");
        // Resolves to the root itself, so a setstat on it must be refused like one on "/".
        QFile::link(Root(), Root() + "/root_link");
        // A folder with no protected file in it, the one folder whose mode setstat may change. Its
        // mode is set to 0755 so the tests can compare against that value.
        QDir(Root()).mkpath("plain");
        ::chmod(QFile::encodeName(Root() + "/plain").constData(), 0755);
    }

    // Names in the folder of the list handle's path, as READDIR gives them.
    static QStringList Listing(SftpRequestProcessor& p, const char* path) {
        // The OPENDIR uses id 1 and each READDIR takes the next id from 2. The loop stops at the
        // first reply that is not NAME, which is the end-of-listing status or an error.
        const auto opened = p.Handle(Body(std::move(wire::Writer(wire::FxpOpendir).U32(1).String(path))));
        const std::string handle = HandleOf(opened.reply);
        QStringList names;
        for (std::uint32_t id = 2;; ++id) {
            const auto batch = p.Handle(Body(std::move(wire::Writer(wire::FxpReaddir).U32(id).String(handle))));
            wire::Reader r(std::string_view(batch.reply).substr(4));
            if (r.U8().value_or(0) != wire::FxpName) break;
            r.U32();
            const std::uint32_t count = r.U32().value_or(0);
            for (std::uint32_t i = 0; i < count; ++i) {
                names << QString::fromStdString(std::string(r.String().value_or("")));
                // Each NAME entry carries a file name, a long name and attributes. Only the file
                // name is kept; the other two are read past so the next entry lines up.
                r.String();
                r.Attrs();
            }
        }
        // Sorted so that comparisons do not depend on the order the folder is read in.
        names.sort();
        return names;
    }

    void normalize_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dot") << "." << "/" << "/";
        QTest::newRow("empty") << "" << "/home" << "/home";
        QTest::newRow("relative") << "a/b" << "/home" << "/home/a/b";
        // ".." never climbs above "/": from "/", "../../etc/passwd" becomes "/etc/passwd", which
        // is then looked up below the root.
        QTest::newRow("dot dot above root") << "../../etc/passwd" << "/" << "/etc/passwd";
        QTest::newRow("rooted dot dot") << "/../../x" << "/home" << "/x";
        QTest::newRow("double slashes and dots") << "//a/./b//../c/" << "/" << "/a/c";
        // Only "/" separates names, so "..\\x" is one ordinary name and not a step up.
        QTest::newRow("backslash is a name") << "..\\x" << "/" << "/..\\x";
    }
    void normalize() {
        QFETCH(QString, path);
        QFETCH(QString, cwd);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(RootedFileSystem::Normalize(path.toStdString(), cwd.toStdString()).value()), expected);
        // A path with an embedded NUL byte is rejected outright with no value, rather than being
        // cut short at the NUL.
        QVERIFY(!RootedFileSystem::Normalize(std::string("a\0b", 3)).has_value());
    }

    void insideTheRoot_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("the root") << "/data/root" << "/data/root" << true;
        QTest::newRow("below") << "/data/root" << "/data/root/x" << true;
        // A plain string-prefix test would wrongly accept root2, so the match must end at a path
        // separator.
        QTest::newRow("sibling sharing the prefix") << "/data/root" << "/data/root2" << false;
        QTest::newRow("sibling file") << "/data/root" << "/data/rootx/y" << false;
        QTest::newRow("parent") << "/data/root" << "/data" << false;
        // A trailing slash on the root must not change the result: root2 is still outside.
        QTest::newRow("root with slash") << "/data/root/" << "/data/root2" << false;
        // With "/" as the root, every absolute path lies inside.
        QTest::newRow("file system root") << "/" << "/etc" << true;
    }
    void insideTheRoot() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(RootedFileSystem(root.toStdString()).IsInside(path.toStdString()), inside);
    }

    void requests_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("replyType");
        QTest::addColumn<int>("status");
        // Builds OPEN requests with id 7, the given flags and an attribute flags word of 0, which
        // means no attributes follow.
        auto open = [](const char* path, std::uint32_t flags) {
            return QByteArray::fromStdString(Body(std::move(wire::Writer(wire::FxpOpen).U32(7).String(path).U32(flags).U32(0))));
        };
        auto pathRequest = [](std::uint8_t type, const char* path) {
            return QByteArray::fromStdString(Body(std::move(wire::Writer(type).U32(7).String(path))));
        };
        QTest::newRow("read inside") << open("/sub/a.txt", wire::FxfRead) << int(wire::FxpHandle) << -1;
        QTest::newRow("read through inside link") << open("/inside_link", wire::FxfRead) << int(wire::FxpHandle) << -1;
        // The escaping link is answered as a missing file rather than with a refusal.
        QTest::newRow("read through outside link") << open("/outside_link", wire::FxfRead) << int(wire::FxpStatus) << int(SftpNoSuchFile);
        QTest::newRow("open a folder") << open("/sub", wire::FxfRead) << int(wire::FxpStatus) << int(SftpFailure);
        // This name is refused as if it did not exist, even when asked for with CREAT.
        QTest::newRow("open hidden upload name") << open("/.sftp-upload-0011", wire::FxfWrite | wire::FxfCreat) << int(wire::FxpStatus) << int(SftpNoSuchFile);
        // TRUNC without CREAT on a missing file does not create it.
        QTest::newRow("truncate without create of missing") << open("/new.txt", wire::FxfWrite | wire::FxfTrunc) << int(wire::FxpStatus) << int(SftpNoSuchFile);
        QTest::newRow("exclusive create of existing") << open("/sub/a.txt", wire::FxfWrite | wire::FxfCreat | wire::FxfExcl) << int(wire::FxpStatus) << int(SftpFailure);
        QTest::newRow("readlink inside") << pathRequest(wire::FxpReadlink, "inside_link") << int(wire::FxpName) << -1;
        QTest::newRow("readlink outside") << pathRequest(wire::FxpReadlink, "outside_link") << int(wire::FxpStatus) << int(SftpNoSuchFile);
        QTest::newRow("stat outside link") << pathRequest(wire::FxpStat, "/outside_link") << int(wire::FxpStatus) << int(SftpNoSuchFile);
        // Removing the root is answered as if nothing were there.
        QTest::newRow("remove the root") << pathRequest(wire::FxpRemove, "/") << int(wire::FxpStatus) << int(SftpNoSuchFile);
        QTest::newRow("unknown request") << pathRequest(77, "/") << int(wire::FxpStatus) << int(SftpOpUnsupported);
        // The hardlink extension is not offered at all, so even a link source outside the root
        // gets OpUnsupported.
        QTest::newRow("hardlink extension") << QByteArray::fromStdString(Body(std::move(wire::Writer(wire::FxpExtended).U32(7).String("hardlink@openssh.com").String("/outside_link").String("/x")))) << int(wire::FxpStatus) << int(SftpOpUnsupported);
        auto rename = [](const char* from, const char* to) {
            return QByteArray::fromStdString(Body(std::move(wire::Writer(wire::FxpRename).U32(7).String(from).String(to))));
        };
        auto posixRename = [](const char* from, const char* to) {
            return QByteArray::fromStdString(Body(std::move(
                wire::Writer(wire::FxpExtended).U32(7).String("posix-rename@openssh.com").String(from).String(to))));
        };
        auto setstat = [](const char* path) {
            return QByteArray::fromStdString(Body(std::move(
                wire::Writer(wire::FxpSetstat).U32(7).String(path).U32(wire::AttrPermissions).U32(0777))));
        };
        // Every protected path is answered as missing, so a client learns nothing of its
        // existence. The one exception is renaming the folder holding a protected file, which is
        // refused with PermissionDenied.
        const int noFile = SftpNoSuchFile;
        const int status = wire::FxpStatus;
        QTest::newRow("protected: read") << open("/QVSFTPServer.ini", wire::FxfRead) << status << noFile;
        QTest::newRow("protected: read by relative path") << open("sub/../QVSFTPServer.ini", wire::FxfRead) << status << noFile;
        QTest::newRow("protected: read through link") << open("/settings_link", wire::FxfRead) << status << noFile;
        QTest::newRow("protected: read its save in progress") << open("/QVSFTPServer.ini.Ab12Cd", wire::FxfRead) << status << noFile;
        QTest::newRow("protected: read in subfolder") << open("/sub/QVSFTPServer.pfx", wire::FxfRead) << status << noFile;
        QTest::newRow("protected: overwrite") << open("/sub/QVSFTPServer.pfx", wire::FxfWrite | wire::FxfCreat | wire::FxfTrunc) << status << noFile;
        QTest::newRow("protected: write in place") << open("/QVSFTPServer.ini", wire::FxfWrite) << status << noFile;
        QTest::newRow("protected: write through link") << open("/settings_link", wire::FxfWrite | wire::FxfAppend) << status << noFile;
        QTest::newRow("protected: create a save name") << open("/QVSFTPServer.ini.new", wire::FxfWrite | wire::FxfCreat) << status << noFile;
        QTest::newRow("protected: stat") << pathRequest(wire::FxpStat, "/QVSFTPServer.ini") << status << noFile;
        QTest::newRow("protected: lstat") << pathRequest(wire::FxpLstat, "/sub/QVSFTPServer.pfx") << status << noFile;
        QTest::newRow("protected: setstat") << setstat("/QVSFTPServer.ini") << status << noFile;
        QTest::newRow("protected: remove") << pathRequest(wire::FxpRemove, "/sub/QVSFTPServer.pfx") << status << noFile;
        QTest::newRow("protected: remove its save") << pathRequest(wire::FxpRemove, "/QVSFTPServer.ini.Ab12Cd") << status << noFile;
        QTest::newRow("protected: mkdir") << QByteArray::fromStdString(Body(std::move(wire::Writer(wire::FxpMkdir).U32(7).String("/QVSFTPServer.ini").U32(0)))) << status << noFile;
        QTest::newRow("protected: rename from") << rename("/QVSFTPServer.ini", "/sub/x.ini") << status << noFile;
        QTest::newRow("protected: rename to") << posixRename("/sub/a.txt", "/sub/QVSFTPServer.pfx") << status << noFile;
        QTest::newRow("protected: rename to its save name") << posixRename("/sub/a.txt", "/QVSFTPServer.ini.Ab12Cd") << status << noFile;
        QTest::newRow("protected: rename the folder holding it") << rename("/sub", "/moved") << status << int(SftpPermissionDenied);
        QTest::newRow("protected folder: list") << pathRequest(wire::FxpOpendir, "/UploadJournal") << status << noFile;
        QTest::newRow("protected folder: read inside") << open("/UploadJournal/entry", wire::FxfRead) << status << noFile;
        QTest::newRow("protected folder: create inside") << open("/UploadJournal/new", wire::FxfWrite | wire::FxfCreat) << status << noFile;
        QTest::newRow("protected folder: remove inside") << pathRequest(wire::FxpRemove, "/UploadJournal/entry") << status << noFile;
        // The string length says 100 bytes but none follow, so the packet must be rejected as
        // malformed and must not close the session.
        QTest::newRow("truncated packet") << QByteArray::fromStdString(Body(std::move(wire::Writer(wire::FxpOpen).U32(7).U32(100)))) << int(wire::FxpStatus) << int(SftpBadMessage);
    }
    void requests() {
        QFETCH(QByteArray, packet);
        QFETCH(int, replyType);
        QFETCH(int, status);
        // Every row gets its own fresh processor, so no handle or state carries over between rows.
        const auto result = Processor()->Handle(packet.toStdString());
        QVERIFY(!result.close);
        QCOMPARE(Kind(result.reply), std::make_pair(replyType, status));
        // Whatever the request, every fixture file must keep its contents. For example, the
        // setstat row must leave the settings file without the other-execute bit that 0777 would
        // set.
        QCOMPARE(ReadFile(m_dir.path() + "/secret.txt"), QByteArray("secret"));
        QCOMPARE(ReadFile(Settings()), QByteArray("LoginPassword=x"));
        QCOMPARE(ReadFile(Settings() + ".Ab12Cd"), QByteArray("LoginPassword=y"));
        QCOMPARE(ReadFile(Store()), QByteArray("key"));
        QCOMPARE(ReadFile(Root() + "/sub/a.txt"), QByteArray("a"));
        QVERIFY(!(QFileInfo(Settings()).permissions() & QFileDevice::ExeOther));
        QCOMPARE(ReadFile(OwnFolder() + "/entry"), QByteArray("own"));
        // The entry counts show that nothing was created, removed or renamed in the root, the own
        // folder or sub. Hidden and System are included so that dot names and dangling links are
        // counted too.
        QCOMPARE(QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 9);
        QCOMPARE(QDir(OwnFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 1);
        QCOMPARE(QDir(Root() + "/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 2);
    }

    void protectedFilesAreNotListed() {
        auto p = Processor();
        // The listing leaves out the settings file, its save copy and UploadJournal, but links are
        // still listed, including settings_link and outside_link.
        QCOMPARE(Listing(*p, "/"), (QStringList{"inside_link", "outside_link", "plain", "root_link", "settings_link", "sub"}));
        QCOMPARE(Listing(*p, "/sub"), QStringList{"a.txt"});
    }

    // The root and the folders holding the server's own files keep their attributes (mode 0
    // would lock the server out of its settings and key store), by path and by handle.
    void serverFolderAttributes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("byHandle");
        QTest::addColumn<int>("status");
        const int refused = SftpPermissionDenied;
        QTest::newRow("root") << "/" << false << refused;
        QTest::newRow("root as dot") << "." << false << refused;
        QTest::newRow("root by dot dot") << "/sub/.." << false << refused;
        QTest::newRow("root through a link") << "root_link" << false << refused;
        QTest::newRow("root by handle") << "/" << true << refused;
        QTest::newRow("folder holding a protected file") << "/sub" << false << refused;
        QTest::newRow("same by handle") << "/sub" << true << refused;
        QTest::newRow("plain folder") << "/plain" << false << int(SftpOk);
        QTest::newRow("plain folder by handle") << "/plain" << true << int(SftpOk);
    }
    void serverFolderAttributes() {
        QFETCH(QString, path);
        QFETCH(bool, byHandle);
        QFETCH(int, status);
        // The modes are taken before the request so they can be compared after it, whatever they
        // were when the folders were made.
        const int rootMode = Mode(Root());
        const int subMode = Mode(Root() + "/sub");
        auto p = Processor();
        const std::string target = path.toStdString();
        // When testing by handle, OPENDIR uses id 1 and the FSETSTAT reuses its handle. Otherwise
        // SETSTAT names the path directly. Both then take id 2.
        wire::Writer request(byHandle ? wire::FxpFsetstat : wire::FxpSetstat);
        if (byHandle) {
            const auto opened = p->Handle(Body(std::move(wire::Writer(wire::FxpOpendir).U32(1).String(target))));
            request.U32(2).String(HandleOf(opened.reply));
        } else {
            request.U32(2).String(target);
        }
        // A mode of 0 is the change that would lock the server out of its own files.
        request.U32(wire::AttrPermissions).U32(0);
        QCOMPARE(Kind(p->Handle(Body(std::move(request))).reply), std::make_pair(int(wire::FxpStatus), status));
        QCOMPARE(Mode(Root()), rootMode);
        QCOMPARE(Mode(Root() + "/sub"), subMode);
        // Only an accepted request may change plain, setting it to mode 0. The next line puts back
        // 0755 for the following row.
        QCOMPARE(Mode(Root() + "/plain"), status == SftpOk ? 0 : 0755);
        ::chmod(QFile::encodeName(Root() + "/plain").constData(), 0755);
    }

    void protectedFileNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("the file") << "/data/root/QVSFTPServer.ini" << true;
        QTest::newRow("its save in progress") << "/data/root/QVSFTPServer.ini.Ab12Cd" << true;
        QTest::newRow("other case") << "/data/root/qvsftpserver.ini" << false;
        QTest::newRow("longer name") << "/data/root/QVSFTPServer.ini2" << false;
        QTest::newRow("shorter name") << "/data/root/QVSFTPServer.in" << false;
        // Only the protected file itself and one further dot suffix count. A path below a folder
        // named like a save does not, nor does a longer or shorter name.
        QTest::newRow("below a folder named like a save") << "/data/root/QVSFTPServer.ini.d/x" << false;
        QTest::newRow("same name elsewhere") << "/data/root/sub/QVSFTPServer.ini" << false;
    }
    void protectedFileNames() {
        QFETCH(QString, path);
        QFETCH(bool, isProtected);
        // The protected list is given directly here, so these rows test name matching alone,
        // without ProtectedPath.
        const RootedFileSystem fs("/data/root", {"/data/root/QVSFTPServer.ini"});
        QCOMPARE(fs.IsProtected(path.toStdString()), isProtected);
    }

    // A client that asks for the limits then uses them: a WRITE of the largest block, in a packet
    // of the largest size, must be taken, and a READ of the largest block answered whole.
    void advertisedLimitsAreTaken() {
        // This processor has no protected paths, and its root is given uncanonicalized.
        SftpRequestProcessor p(RootedFileSystem(Root().toStdString()), "/", nullptr, 1, "u");
        const auto version = p.Handle(Body(std::move(wire::Writer(wire::FxpInit).U32(3)))).reply;
        QVERIFY(version.find("limits@openssh.com") != std::string::npos);
        const auto limits = p.Handle(Body(std::move(wire::Writer(wire::FxpExtended).U32(1).String("limits@openssh.com")))).reply;
        wire::Reader r(limits);
        r.U32();
        QCOMPARE(r.U8(), std::uint8_t(wire::FxpExtendedReply));
        QCOMPARE(r.U32(), 1u);
        // The limits reply carries four 64-bit values in order: largest packet, largest read,
        // largest write and most open handles.
        const std::uint64_t maxPacket = r.U64().value();
        const std::uint64_t maxRead = r.U64().value();
        const std::uint64_t maxWrite = r.U64().value();
        QCOMPARE(r.U64(), std::uint64_t(SftpRequestProcessor::kMaxHandles));
        QVERIFY(maxRead >= 32768 && maxWrite >= 32768);

        const auto opened = p.Handle(Body(std::move(
            wire::Writer(wire::FxpOpen).U32(2).String("limits.bin").U32(wire::FxfWrite | wire::FxfCreat).U32(0))));
        const std::string handle = HandleOf(opened.reply);
        // The largest block the processor accepts in one WRITE. The request is sent in a single
        // packet whose size, plus its four-byte length, must fit within the advertised packet
        // limit.
        const std::string block(maxWrite, 'w');
        wire::Writer write(wire::FxpWrite);
        write.U32(3).String(handle).U64(0).String(block);
        const std::string packet = Body(std::move(write));
        // Body omits the length field, but the packet limit counts it, hence the added 4.
        QVERIFY(packet.size() + 4 <= maxPacket);
        QVERIFY(StatusOf(p.Handle(packet).reply).first == SftpOk);
        QVERIFY(StatusOf(p.Handle(Body(std::move(wire::Writer(wire::FxpClose).U32(4).String(handle)))).reply).first == SftpOk);
        QCOMPARE(QFileInfo(Root() + "/limits.bin").size(), qint64(maxWrite));

        const auto reading = p.Handle(Body(std::move(wire::Writer(wire::FxpOpen).U32(5).String("limits.bin").U32(wire::FxfRead).U32(0))));
        const std::string readHandle = HandleOf(reading.reply);
        const auto data = p.Handle(Body(std::move(wire::Writer(wire::FxpRead).U32(6).String(readHandle).U64(0).U32(std::uint32_t(maxRead)))));
        // A DATA reply is four leading bytes, a type byte, the id and the data length, followed by
        // the data. The file is only maxWrite bytes long, so the read gives the smaller of maxRead
        // and maxWrite.
        QCOMPARE(data.reply.size(), std::size_t(4 + 1 + 4 + 4 + std::min(maxRead, std::uint64_t(maxWrite))));
        QFile::remove(Root() + "/limits.bin");
    }

    void readIsCappedAndRequestsBeforeInitClose() {
        // The file is 400000 bytes, which the test expects to exceed kMaxReadLength, so a read
        // asking for 0xffffffff bytes returns exactly the cap.
        WriteFile(Root() + "/big.bin", QByteArray(400000, 'b'));
        auto p = Processor();
        const auto handle = p->Handle(Body(std::move(wire::Writer(wire::FxpOpen).U32(1).String("big.bin").U32(wire::FxfRead).U32(0))));
        const std::string name = HandleOf(handle.reply);
        const auto data = p->Handle(Body(std::move(wire::Writer(wire::FxpRead).U32(2).String(name).U64(0).U32(0xffffffffu))));
        QCOMPARE(data.reply.size(), std::size_t(4 + 1 + 4 + 4 + SftpRequestProcessor::kMaxReadLength));
        QFile::remove(Root() + "/big.bin");

        SftpRequestProcessor fresh(RootedFileSystem(Root().toStdString()), "/", nullptr, 1, "u");
        // No INIT has been sent, so the STAT must close the session instead of being answered.
        QVERIFY(fresh.Handle(Body(std::move(wire::Writer(wire::FxpStat).U32(1).String("/")))).close);
    }
};

TALLYFOX_TEST_MAIN(TestSftpRequestProcessor)
#include "test_sftp_request_processor.moc"
