#include "common/FormIniFile.h"
#include "pcapp/FormImportAndDownloadItemFile.h"
#include "pcapp/FormMain.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/FormUploadAndExportPDTFile.h"
#include "pcapp/ProgramForms.h"
#include "platform/shell/Paths.h"
#include "platform/text/TextCodec.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

using platform::shell::PathJoin;
using tests::Files;
using tests::ReadBytes;
using tests::WriteBytes;
using tests::sftp::RunningServer;

namespace {

// Runs OpenSSH's sftp against the server in localFolder with the batch of commands, as the
// scanner program does; true when every command succeeded.
bool RunScanner(const RunningServer& server, const QString& localFolder, const QStringList& commands) {
    const tests::sftp::SftpRun run =
        tests::sftp::RunSftp(server.Port(), RunningServer::kUser, RunningServer::kPassword, commands, localFolder);
    if (run.exitCode != 0) qWarning("sftp: %s", qPrintable(run.errors));
    return run.exitCode == 0;
}

struct Item {
    QString barcode;
    QString description;
};

// The items of a download file line by line: barcode right-aligned in 50 characters,
// description left-aligned in 50, then price and stock on hand.
QList<Item> ReadDownloadFile(const QByteArray& bytes) {
    QList<Item> items;
    for (const QString& line : platform::text::SplitLines(platform::text::AnsiToUnicode(bytes)))
        items.append({line.mid(0, 50).trimmed(), line.mid(50, 50).trimmed()});
    return items;
}

// A count record as the scanner writes it.
QString CountLine(const Item& item, int quantity) {
    return item.barcode.rightJustified(50) + QString::number(quantity).rightJustified(11) +
           item.description.leftJustified(50) + QString().rightJustified(11) + QString().rightJustified(11);
}

}  // namespace

class TestPcRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The program's forms, created as the program creates them.
        CreateTallyfoxForms();
        FrmMain->show();
    }

    // Item file to download file on the server; the scanner fetches it and hands in two count
    // files; the polling timer's run fetches, archives and exports them.
    void wholeRoad() {
        tests::MessageRecorder boxes;
        tests::PauseRecorder pauses;
        tests::ShellRecorder shell;
        RunningServer server;
        TFrmIniFile::IniSetFTPServerPort(server.Port());
        TFrmIniFile::IniSetFTPUsername(RunningServer::kUser);
        TFrmIniFile::IniSetFTPPassword(RunningServer::kPassword);
        TFrmIniFile::IniSetWriteDescToFile(true);
        TFrmIniFile::IniSetDescPos(3);
        const QString shop = tests::Home().Path() + QStringLiteral("/shop database");
        QDir().mkpath(shop);
        TFrmIniFile::IniSetImportPath(shop);
        WriteBytes(PathJoin(shop, QStringLiteral("Items.csv")),
                   "9300000000001,Blue Pen,1.50,10\r\n0099,Widget,2.00,5\r\nABC,Gadget,3.25,7\r\n");

        FrmMain->BtnDownload->click();
        // The server's sessions end on their own threads; files are read once they have.
        QTRY_COMPARE(server.server.ConnectionCount(), 0);
        const QString download = PathJoin(TFrmIniFile::GetUploadDownloadDir(), QStringLiteral("Tallyfox_Download.txt"));
        QVERIFY(QFile::exists(download));
        QCOMPARE(ReadBytes(server.Root() + QStringLiteral("/Tallyfox/Tallyfox_Download.txt")), ReadBytes(download));

        // The scanner fetches the item list, counts, and hands in two count files.
        QTemporaryDir scanner;
        QVERIFY(RunScanner(server, scanner.path(), {"cd Tallyfox", "get Tallyfox_Download.txt"}));
        QTRY_COMPARE(server.server.ConnectionCount(), 0);
        const QByteArray fetched = ReadBytes(scanner.path() + QStringLiteral("/Tallyfox_Download.txt"));
        QCOMPARE(fetched, ReadBytes(download));
        QList<Item> items = ReadDownloadFile(fetched);
        QCOMPARE(items.size(), 3);
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.barcode < b.barcode; });
        const Item& widget = items[0];  // 0099
        const Item& pen = items[1];     // 9300000000001
        const Item& gadget = items[2];  // ABC
        QCOMPARE(pen.description, QStringLiteral("Blue Pen"));
        WriteBytes(scanner.path() + QStringLiteral("/Tallyfox_Upload_A.txt"),
                   platform::text::UnicodeToAnsi(platform::text::JoinLinesCrLf({CountLine(pen, 3), CountLine(widget, 1)})));
        WriteBytes(scanner.path() + QStringLiteral("/Tallyfox_Upload_B.txt"),
                   platform::text::UnicodeToAnsi(platform::text::JoinLinesCrLf({CountLine(gadget, 12)})));
        QVERIFY(RunScanner(server, scanner.path(),
                           {"cd Tallyfox", "put Tallyfox_Upload_A.txt", "put Tallyfox_Upload_B.txt"}));
        QTRY_COMPARE(server.server.ConnectionCount(), 0);

        // Polling every second: the first tick's run fetches and exports both.
        TFrmIniFile::IniSetFTPTimerSecs(1);
        FrmMain->StartCheckFTPServerTimer();
        const QString exportDir = TFrmIniFile::GetExportDir();
        QTRY_COMPARE_WITH_TIMEOUT(Files(exportDir).size(), 2, 30000);
        TFrmIniFile::IniSetFTPTimerSecs(0);
        FrmMain->StartCheckFTPServerTimer();
        QVERIFY(!FrmMain->TimerCheckFTPServer->isActive());
        QTRY_COMPARE(server.server.ConnectionCount(), 0);

        QCOMPARE(ReadBytes(exportDir + QStringLiteral("/Tallyfox_Count_A.csv")),
                 QByteArray("9300000000001,3,Blue Pen\r\n0099,1,Widget\r\n"));
        QCOMPARE(ReadBytes(exportDir + QStringLiteral("/Tallyfox_Count_B.csv")), QByteArray("ABC,12,Gadget\r\n"));
        QCOMPARE(Files(server.Root() + QStringLiteral("/Tallyfox")), QStringList{"Tallyfox_Download.txt"});
        QCOMPARE(Files(TFrmIniFile::GetArchiveDir()), (QStringList{"Tallyfox_Upload_A.txt", "Tallyfox_Upload_B.txt"}));
        QVERIFY(QDir(TFrmIniFile::GetUploadDownloadDir()).entryList({"Tallyfox_Upload_*"}, QDir::Files).isEmpty());
        for (const auto& box : boxes.Messages()) QVERIFY2(box.icon != platform::ui::Icon::Error, qPrintable(box.text));
    }

    // A disk that fills up part-way through a file, in the run the main window's button starts:
    // the failure's box names the file and gives the system's reason and stands above the run's
    // windows, which are closed once the run has ended; no part of the file is left behind.
    void fullDiskFailureTexts_data() {
        QTest::addColumn<QString>("fullFolder");  // archive, export or data
        QTest::addColumn<QString>("expected");    // with <count>, <archive>, <export>, <download>
        QTest::newRow("archive copy") << "archive" << "Cannot copy <count> to <archive>: <reason>";
        QTest::newRow("export file") << "export" << "Error in ProcessOneFile Cannot write file \"<export>\". <reason>";
        QTest::newRow("download file") << "data" << "Cannot write file \"<download>\". <reason>";
    }
    void fullDiskFailureTexts() {
        QFETCH(QString, fullFolder);
        QFETCH(QString, expected);
        const QString dataDir = TFrmIniFile::GetUploadDownloadDir();
        const QString shop = tests::Home().Path() + QStringLiteral("/full disk shop");
        QDir().mkpath(shop);
        // 2,000 records: a count file of 270 KB, an export file of 120 KB, a download file of 250 KB.
        QStringList items;
        QStringList counts;
        for (int i = 0; i < 2000; ++i) {
            const QString barcode = QString::number(9300000000000 + i);
            const QString description = QStringLiteral("Item %1 of the stocktake on a full disk").arg(i);
            items << barcode + u',' + description + QStringLiteral(",1.50,10");
            counts << CountLine({barcode, description}, 1);
        }
        const QString countFile = PathJoin(dataDir, QStringLiteral("Tallyfox_Upload_Full.txt"));
        if (fullFolder != "data") WriteBytes(countFile, platform::text::UnicodeToAnsi(platform::text::JoinLinesCrLf(counts)));
        WriteBytes(PathJoin(shop, QStringLiteral("Items.csv")), platform::text::JoinLinesCrLf(items).toLatin1());
        const QString archive = PathJoin(TFrmIniFile::GetArchiveDir(), QStringLiteral("Tallyfox_Upload_Full.txt"));
        const QString exportFile = PathJoin(TFrmIniFile::GetExportDir(), QStringLiteral("Tallyfox_Count_Full.csv"));
        const QString download = PathJoin(dataDir, QStringLiteral("Tallyfox_Download.txt"));
        const QString folder = fullFolder == "archive" ? TFrmIniFile::GetArchiveDir()
                               : fullFolder == "export" ? TFrmIniFile::GetExportDir()
                                                        : dataDir;

        TFrmIniFile::IniSetWriteDescToFile(true);
        TFrmIniFile::IniSetDescPos(3);
        tests::sftp::SmallDisk disk(folder, 64);
        if (!disk.Mounted()) QSKIP("A small disk is a tmpfs mount, which needs root.");
        // A small disk on the data folder hides the settings file: the item file's folder is set anew.
        TFrmIniFile::IniSetImportPath(shop);
        RunningServer server;
        TFrmIniFile::IniSetFTPServerPort(server.Port());
        TFrmIniFile::IniSetFTPUsername(RunningServer::kUser);
        TFrmIniFile::IniSetFTPPassword(RunningServer::kPassword);
        const QStringList before = Files(folder);
        tests::MessageRecorder boxes;
        tests::PauseRecorder pauses;
        QStringList onTopWhileBox;
        boxes.whileOpen = [&](const platform::ui::MessageRequest&) {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->windowHandle() &&
                    window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint))
                    onTopWhileBox << window->objectName();
        };
        // A click, so that a failure the run throws takes the program's own way to its box.
        QTest::mouseClick(fullFolder == "data" ? FrmMain->BtnDownload : FrmMain->BtnUploadStockCount, Qt::LeftButton);
        QTRY_COMPARE(server.server.ConnectionCount(), 0);
        expected.replace(QStringLiteral("<count>"), countFile)
            .replace(QStringLiteral("<archive>"), archive)
            .replace(QStringLiteral("<export>"), exportFile)
            .replace(QStringLiteral("<download>"), download)
            .replace(QStringLiteral("<reason>"), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(boxes.Texts(), QStringList{expected});
        QVERIFY2(onTopWhileBox.isEmpty(), qPrintable("on top of the box: " + onTopWhileBox.join(", ")));
        QVERIFY(!FrmUploadAndExportPDTFile->isVisible());
        QVERIFY(!FrmImportAndDownloadItemFile->isVisible());
        QCOMPARE(Files(folder), before);
        QFile::remove(countFile);
    }
};

TALLYFOX_TEST_MAIN(TestPcRoad)
#include "test_pc_road.moc"
