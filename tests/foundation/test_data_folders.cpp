/*
 * Tests check the folder scheme through which TFrmIniFile places Tallyfox data. A Quorvel folder
 * sits under the documents known folder, an application folder sits inside it, and Archive, Export
 * and the ini file lie below that, with a separate path under the data home. Other tests cover
 * creating the folder tree, where a failure produces a single message box, and a TDataFolderScheme
 * built for another application folder and ini file name. The last case covers the relative paths
 * that result when the shell lookup fails. init deletes the Quorvel folder, so each test starts
 * with no tree.
 */
#include "common/DataFolderScheme.h"
#include "common/FormIniFile.h"
#include "platform/shell/Paths.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The Quorvel folder sits under the Documents folder of the temporary home.
QString Quorvel() { return tests::Home().Documents() + QStringLiteral("/Quorvel"); }

}  // namespace

class TestDataFolders : public QObject {
    Q_OBJECT
private slots:
    void init() { QDir(Quorvel()).removeRecursively(); }

    void pathsOfTheScheme() {
        QCOMPARE(TFrmIniFile::GetCommonDocumentsPath(), tests::Home().Documents());
        QCOMPARE(TFrmIniFile::GetCommonDocumentsQuorvPath(), Quorvel());
        QCOMPARE(TFrmIniFile::GetCommonDocumentsQuorvAppPath(), Quorvel() + QStringLiteral("/Tallyfox"));
        // The upload/download folder is the application folder itself, not a subfolder of it.
        QCOMPARE(TFrmIniFile::GetUploadDownloadDir(), TFrmIniFile::GetCommonDocumentsQuorvAppPath());
        QCOMPARE(TFrmIniFile::GetArchiveDir(), Quorvel() + QStringLiteral("/Tallyfox/Archive"));
        QCOMPARE(TFrmIniFile::GetExportDir(), Quorvel() + QStringLiteral("/Tallyfox/Export"));
        // Application data lives under the data home, not under Documents.
        QCOMPARE(TFrmIniFile::GetCommonAppDataQuorvAppPath(), tests::Home().DataHome() + QStringLiteral("/Quorvel/Tallyfox"));
        QCOMPARE(TFrmIniFile::Scheme().IniFilePath(), Quorvel() + QStringLiteral("/Tallyfox/Tallyfox.ini"));
    }

    void createsWholeTreeSilently() {
        tests::MessageRecorder boxes;
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        QVERIFY(QFileInfo(TFrmIniFile::GetArchiveDir()).isDir());
        QVERIFY(QFileInfo(TFrmIniFile::GetExportDir()).isDir());
        // Calling a second time on an existing tree must show no box, so folders that already
        // exist do not count as failures.
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        QVERIFY(boxes.Messages().isEmpty());
    }

    void fileInPlaceOfArchiveGivesOneBox() {
        tests::MessageRecorder boxes;
        // The parents are created first so that only Archive fails, blocked by a plain file at its
        // path.
        QDir().mkpath(TFrmIniFile::GetUploadDownloadDir());
        QFile blocker(TFrmIniFile::GetArchiveDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Failed to Create Data Subdirectories")});
        QCOMPARE(boxes.Messages().front().icon, platform::ui::Icon::Error);
        // Export is still created after Archive fails, so creation goes on past a failure and
        // reports it only once.
        QVERIFY(QFileInfo(TFrmIniFile::GetExportDir()).isDir());
    }

    void serverVariant() {
        tests::MessageRecorder boxes;
        // The scheme takes the application folder name and the ini file name.
        const TDataFolderScheme server(QStringLiteral("QVSFTPServer"), QStringLiteral("QVSFTPServer.ini"));
        QCOMPARE(server.GetCommonDocumentsQuorvAppPath(), Quorvel() + QStringLiteral("/QVSFTPServer"));
        server.CreateCommonDocumentsQuorvAppPath();
        QVERIFY(QFileInfo(server.GetCommonDocumentsQuorvAppPath()).isDir());
        QVERIFY(boxes.Messages().isEmpty());

        // A file where the maker folder should be makes the creation fail.
        QDir(Quorvel()).removeRecursively();
        // A plain file named Quorvel blocks the application folder. The message then names the
        // full application path followed by " Folder".
        QFile blocker(Quorvel());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        server.CreateCommonDocumentsQuorvAppPath();
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Failed to Create ") + Quorvel() +
                                            QStringLiteral("/QVSFTPServer Folder")});
        // The blocking file is removed so that it does not affect later tests.
        QFile::remove(Quorvel());
    }

    void failedShellLookupGivesRelativePaths() {
        // Every known-folder lookup returns nothing, so the documents path is empty and each
        // derived path becomes relative, with no leading slash.
        platform::shell::SetKnownFolderHook([](platform::shell::KnownFolder) { return std::nullopt; });
        QCOMPARE(TFrmIniFile::GetCommonDocumentsPath(), QString());
        QCOMPARE(TFrmIniFile::GetCommonDocumentsQuorvPath(), QStringLiteral("Quorvel"));
        QCOMPARE(TFrmIniFile::GetCommonDocumentsQuorvAppPath(), QStringLiteral("Quorvel/Tallyfox"));
        QCOMPARE(TFrmIniFile::GetArchiveDir(), QStringLiteral("Quorvel/Tallyfox/Archive"));
        // The hook is reset so that later tests use the real lookup again.
        platform::shell::SetKnownFolderHook(nullptr);
    }
};

TALLYFOX_TEST_MAIN(TestDataFolders)
#include "test_data_folders.moc"
