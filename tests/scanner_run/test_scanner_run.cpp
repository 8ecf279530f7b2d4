/*
 * Runs the stock-count receive-and-process window against a real SFTP server process. Each test
 * starts from an emptied application folder tree, recreated folders and a new server whose
 * address, port and credentials are written into the settings. A run is then triggered as the
 * button does (boxes shown) or as the timer does (silent). Afterwards the tests inspect the server
 * root, the data, archive and export folders, the window's labels, and what the recorders for
 * message boxes, pauses, the shell and file dialogs caught. Answers for boxes and dialogs are
 * queued on the recorders before the call. The two forms are globals created once for the whole
 * test case.
 */
#include "common/FormIniFile.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/FormUploadAndExportPDTFile.h"
#include "platform/base/Exception.h"
#include "platform/text/TextCodec.h"
#include "tests/count_export/CountFileFixtures.h"
#include "tests/scanner_run/ScannerServer.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowChecks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QTcpServer>
#include <QToolTip>
#include <QTreeView>
#include <memory>

using platform::ui::Answer;
using platform::ui::Icon;
using tests::CountLine;

namespace {

const QString kNothingToProcess = QStringLiteral("Nothing to process");
const QString kFailedToConnect = QStringLiteral("Failed to connect to SFTP Server!");
const QString kNothingToReimport = QStringLiteral("File is Empty - Nothing to Re-Import");
// Compared as whole strings, so the "\n\r" pairs must match the code under test exactly.
const QString kFirstQuestion = QStringLiteral(
    "This will process the list\n\ruploaded from the PDT again. \n\r\n\rAre you sure this is what you want to do?");
const QString kSecondQuestion = QStringLiteral("Are you really sure?");
const QString kWaiting = QStringLiteral("Uploading Count Data . Please Wait ....");

// Short forms of the settings' folder paths, read again at each call.
QString DataDir() { return TFrmIniFile::GetUploadDownloadDir(); }
QString ArchiveDir() { return TFrmIniFile::GetArchiveDir(); }
QString ExportDir() { return TFrmIniFile::GetExportDir(); }

QByteArray CountFile(const QString& barcode, int quantity) {
    // A one-line count file as the scanner writes it: the fixture's line plus CRLF, converted to
    // ANSI bytes, so byte comparisons with archived copies are exact.
    return platform::text::UnicodeToAnsi(CountLine(barcode, QString::number(quantity)) + "\r\n");
}

using tests::Files;
using tests::ReadBytes;
using tests::WriteBytes;

// The count files waiting in the data folder (other files live there too).
QStringList CountFilesInDataFolder() {
    // CaseSensitive is not set, so the mask also matches names in capitals.
    QDir folder(DataDir(), QStringLiteral("Tallyfox_Upload_*.txt"), QDir::Name, QDir::Files);
    return folder.entryList();
}

}  // namespace

class TestScannerRun : public QObject {
    Q_OBJECT

    std::unique_ptr<tests::ScannerServer> server;
    // Local staging folder for scanner uploads. It lives across tests, so only the names passed to
    // ScannerSends are uploaded.
    QTemporaryDir scannerFolder;

    // The scanner hands in its count files through the server.
    void ScannerSends(const QMap<QString, QByteArray>& files) {
        for (auto it = files.begin(); it != files.end(); ++it) WriteBytes(scannerFolder.path() + u'/' + it.key(), it.value());
        // Uploads exactly the written names into the scanner folder on the server; a failed sftp
        // fails the calling test.
        QVERIFY(server->PutAsScanner(scannerFolder.path(), files.keys(), QStringLiteral("Tallyfox")));
    }

    // Both forms pass the same first two arguments. Only the last one differs: true acts as the
    // button, false as the timer.
    void ButtonRun() { FrmUploadAndExportPDTFile->ReceiveStockCountDataAndProcess(true, QString(), true); }
    void TimerRun() { FrmUploadAndExportPDTFile->ReceiveStockCountDataAndProcess(true, QString(), false); }

    // Writes the connection settings the run reads. It must be called again after each Restart
    // because the port changes.
    void UseServer(int port) {
        TFrmIniFile::IniSetFTPServerAddr(QStringLiteral("127.0.0.1"));
        TFrmIniFile::IniSetFTPServerPort(port);
        TFrmIniFile::IniSetFTPUsername(tests::ScannerServer::kUser);
        TFrmIniFile::IniSetFTPPassword(tests::ScannerServer::kPassword);
    }

    // A port nobody listens on.
    int ClosedPort() {
        // Listening on port 0 yields a free port, which is released when probe is destroyed, so
        // nothing listens on the returned number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private slots:
    void initTestCase() {
        // Globals used by the code under test, created once here and deleted in reverse order in
        // cleanupTestCase.
        FrmSFTPClientIPWorks = new TFrmSFTPClientIPWorks;
        FrmUploadAndExportPDTFile = new TFrmUploadAndExportPDTFile;
    }
    void cleanupTestCase() {
        delete FrmUploadAndExportPDTFile;
        delete FrmSFTPClientIPWorks;
    }
    void init() {
        // Each test gets an empty application tree, fresh folders, a new server on a new port and
        // a hidden window, so files left by the previous test cannot affect it.
        QDir(TFrmIniFile::GetCommonDocumentsQuorvAppPath()).removeRecursively();
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        server = std::make_unique<tests::ScannerServer>();
        UseServer(server->Port());
        FrmUploadAndExportPDTFile->hide();
    }
    // Destroying the server stops its process before the next init starts another.
    void cleanup() { server.reset(); }

    // Count files on the server are fetched, deleted there, archived, exported and removed
    // from the data folder; a local file of the same name is replaced by the fetched one.
    void fetchesAndProcesses() {
        ScannerSends({{"Tallyfox_Upload_1.txt", CountFile("A", 1)}, {"Tallyfox_Upload_2.txt", CountFile("B", 2)}});
        // File 1 exists both on the server and locally with other content. The archive check below
        // shows the fetched copy replaced the local one.
        WriteBytes(DataDir() + "/Tallyfox_Upload_1.txt", CountFile("STALE", 9));
        tests::MessageRecorder messages;
        QList<bool> visibleAtPause;
        // Records the window's visibility at each pause. Exactly one 4000 ms pause with the window
        // visible is expected, and the window is hidden afterwards.
        platform::ui::SetPauseHook([&](int ms) {
            QCOMPARE(ms, 4000);
            visibleAtPause << FrmUploadAndExportPDTFile->isVisible();
        });
        ButtonRun();
        // The hook captures locals by reference, so it is cleared before they go out of scope.
        platform::ui::SetPauseHook(nullptr);

        QVERIFY2(messages.Texts().isEmpty(), qPrintable(messages.Texts().join(u'|')));
        QCOMPARE(visibleAtPause, QList<bool>{true});
        QVERIFY(!FrmUploadAndExportPDTFile->isVisible());
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QCOMPARE(server->FilesIn("Tallyfox"), QStringList{});
        QCOMPARE(CountFilesInDataFolder(), QStringList{});
        QCOMPARE(Files(ArchiveDir()), (QStringList{"Tallyfox_Upload_1.txt", "Tallyfox_Upload_2.txt"}));
        QCOMPARE(ReadBytes(ArchiveDir() + "/Tallyfox_Upload_1.txt"), CountFile("A", 1));
        // Each count file's number carries over: the ..._Upload_1.txt count file becomes
        // ..._Count_1.csv, holding one "barcode,quantity" line.
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_1.csv"), QByteArray("A,1\r\n"));
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_2.csv"), QByteArray("B,2\r\n"));
        QCOMPARE(FrmUploadAndExportPDTFile->LabelFilesCount->text(), "2");
        QCOMPARE(FrmUploadAndExportPDTFile->LabelOkCount->text(), "2");
        QCOMPARE(FrmUploadAndExportPDTFile->LabelStatus->text(), "Processing completed OK");
    }

    // Nothing on the server and nothing in the data folder: the button says so, the timer
    // stays quiet; neither shows the progress window or pauses. Each run starts from zero.
    void nothingToDo_data() {
        QTest::addColumn<bool>("showMessages");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("button") << true << QStringList{kNothingToProcess};
        QTest::newRow("timer") << false << QStringList{};
    }
    void nothingToDo() {
        QFETCH(bool, showMessages);
        QFETCH(QStringList, boxes);
        // Non-zero presets let the checks see that the run resets them before any box.
        FrmUploadAndExportPDTFile->LabelStatus->setText("Processing completed OK");
        FrmUploadAndExportPDTFile->LabelOkCount->setText("7");
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        bool windowShownAtBox = false;
        // Runs while the box is open. At that moment the window must be hidden but already show
        // the waiting text and a zero count.
        messages.whileOpen = [&](const platform::ui::MessageRequest&) {
            windowShownAtBox = FrmUploadAndExportPDTFile->isVisible();
            QCOMPARE(FrmUploadAndExportPDTFile->LabelStatus->text(), kWaiting);
            QCOMPARE(FrmUploadAndExportPDTFile->LabelOkCount->text(), "0");
        };
        FrmUploadAndExportPDTFile->ReceiveStockCountDataAndProcess(true, QString(), showMessages);
        // The button row expects one information box; the timer row expects none.
        QCOMPARE(messages.Texts(), boxes);
        for (const auto& box : messages.Messages()) QCOMPARE(box.icon, Icon::Information);
        QVERIFY(!windowShownAtBox);
        QVERIFY(!FrmUploadAndExportPDTFile->isVisible());
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QCOMPARE(pauses.Pauses(), QList<int>{});
        QCOMPARE(FrmUploadAndExportPDTFile->LabelOkCount->text(), "0");
    }

    // The server cannot be reached: the box at every run, then the count files left from an
    // earlier run are processed all the same.
    void unreachableServer_data() {
        QTest::addColumn<bool>("showMessages");
        QTest::newRow("button") << true;
        QTest::newRow("timer") << false;
    }
    void unreachableServer() {
        QFETCH(bool, showMessages);
        // Points the settings at a port nobody listens on, so the connection fails.
        UseServer(ClosedPort());
        WriteBytes(DataDir() + "/Tallyfox_Upload_1.txt", CountFile("A", 1));
        WriteBytes(DataDir() + "/Tallyfox_Upload_2.txt", CountFile("B", 2));
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        FrmUploadAndExportPDTFile->ReceiveStockCountDataAndProcess(true, QString(), showMessages);
        // The error box appears in both modes, unlike the nothing-to-do box.
        QCOMPARE(messages.Texts(), QStringList{kFailedToConnect});
        QCOMPARE(messages.Messages()[0].icon, Icon::Error);
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QCOMPARE(CountFilesInDataFolder(), QStringList{});
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_1.csv"), QByteArray("A,1\r\n"));
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_2.csv"), QByteArray("B,2\r\n"));
        // Local files are still processed after the failure, so the single 4000 ms pause occurs.
        QCOMPARE(pauses.Pauses(), QList<int>{4000});
    }

    // The second of three downloads fails: the first is processed, the others stay on the
    // server, and the next run fetches them.
    void failedDownloadLeavesTheRest() {
        ScannerSends({{"Tallyfox_Upload_1.txt", CountFile("A", 1)},
                      {"Tallyfox_Upload_2.txt", CountFile("B", 2)},
                      {"Tallyfox_Upload_3.txt", CountFile("C", 3)}});
        // Restarting with 2 denies the second read open. The files uploaded before the restart
        // remain because the root is kept.
        server->Restart(2);
        UseServer(server->Port());
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        ButtonRun();
        QVERIFY2(messages.Messages().size() == 1, qPrintable(messages.Texts().join(u'|')));
        // Exactly one box, whose text begins with the receive-error prefix.
        QVERIFY2(messages.Texts()[0].startsWith("Error receiving file:  "), qPrintable(messages.Texts()[0]));
        QCOMPARE(server->FilesIn("Tallyfox").size(), 2);
        // Only one file is counted, so the run stops fetching at the refused download instead of
        // skipping ahead to the third.
        QCOMPARE(FrmUploadAndExportPDTFile->LabelFilesCount->text(), "1");
        QCOMPARE(Files(ExportDir()).size(), 1);
        QCOMPARE(CountFilesInDataFolder(), QStringList{});

        // A restart without refusals lets the next run fetch the two that remain, bringing the
        // exports to three.
        server->Restart();
        UseServer(server->Port());
        messages.Clear();
        ButtonRun();
        QVERIFY2(messages.Texts().isEmpty(), qPrintable(messages.Texts().join(u'|')));
        QCOMPARE(server->FilesIn("Tallyfox"), QStringList{});
        QCOMPARE(Files(ExportDir()),
                 (QStringList{"Tallyfox_Count_1.csv", "Tallyfox_Count_2.csv", "Tallyfox_Count_3.csv"}));
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_3.csv"), QByteArray("C,3\r\n"));
    }

    // The text editor opens once per export file, or once at the end on the fixed file.
    void afterImportAction_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("opened");
        // With tefoMultiple each count's own export is opened; with tefoFixed a single fixed-name
        // export is opened.
        QTest::newRow("one per count file") << int(tefoMultiple)
                                            << QStringList{"Tallyfox_Count_1.csv", "Tallyfox_Count_2.csv"};
        QTest::newRow("fixed file") << int(tefoFixed) << QStringList{"Export.csv"};
    }
    void afterImportAction() {
        QFETCH(int, option);
        QFETCH(QStringList, opened);
        TFrmIniFile::IniSetExportFilenameOption(static_cast<TExportFileOption>(option));
        // The import option is set to 2 for both rows, together with the export-file option under
        // test.
        TFrmIniFile::IniSetImportOption(2);
        WriteBytes(DataDir() + "/Tallyfox_Upload_1.txt", CountFile("A", 1));
        WriteBytes(DataDir() + "/Tallyfox_Upload_2.txt", CountFile("B", 2));
        tests::ShellRecorder shell;
        tests::PauseRecorder pauses;
        tests::MessageRecorder messages;
        ButtonRun();
        QVERIFY2(messages.Texts().isEmpty(), qPrintable(messages.Texts().join(u'|')));
        QStringList openedNames;
        for (const auto& request : shell.Requests()) {
            QCOMPARE(request.action, platform::shell::ShellAction::OpenInTextEditor);
            // Strips the export folder and its separator: <export>/X.csv gives X.csv. Sorting
            // makes the order of opens irrelevant.
            openedNames << request.path.mid(ExportDir().size() + 1);
        }
        openedNames.sort();
        QCOMPARE(openedNames, opened);
    }

    // A count file named in other letters than the mask is found and processed.
    void otherLetterCase() {
        // Upper-case name and extension. The export keeps the base name as written with .csv
        // added, and the archive keeps the name unchanged.
        WriteBytes(DataDir() + "/TALLYFOX_UPLOAD_1.TXT", CountFile("A", 1));
        tests::PauseRecorder pauses;
        tests::MessageRecorder messages;
        ButtonRun();
        QVERIFY2(messages.Texts().isEmpty(), qPrintable(messages.Texts().join(u'|')));
        QCOMPARE(ReadBytes(ExportDir() + "/TALLYFOX_UPLOAD_1.csv"), QByteArray("A,1\r\n"));
        QCOMPARE(Files(ArchiveDir()), QStringList{"TALLYFOX_UPLOAD_1.TXT"});
        QCOMPARE(CountFilesInDataFolder(), QStringList{});
    }

    // A failure the processing does not catch ends the run at once: the count files stay,
    // the window closes before the failure's box is shown, and there is no pause.
    void uncaughtFailureEndsTheRun() {
        // Puts a plain file where the archive folder belongs, so archiving throws and the
        // exception escapes ButtonRun.
        QDir(ArchiveDir()).removeRecursively();
        WriteBytes(ArchiveDir(), "not a folder");
        WriteBytes(DataDir() + "/Tallyfox_Upload_1.txt", CountFile("A", 1));
        tests::PauseRecorder pauses;
        tests::MessageRecorder messages;
        QVERIFY_THROWS_EXCEPTION(platform::Exception, ButtonRun());
        // The count file is still in the data folder, so it was not removed before the failure.
        QCOMPARE(CountFilesInDataFolder(), QStringList{"Tallyfox_Upload_1.txt"});
        QVERIFY(!FrmUploadAndExportPDTFile->isVisible());
        QCOMPARE(pauses.Pauses(), QList<int>{});
    }

    void reimport_data() {
        QTest::addColumn<QString>("chosen");  // "archived", "missing", "empty" or "" (cancelled)
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("processed");
        // Only two Yes answers lead to processing. A No at either question, or a missing or empty
        // file, stops before the export is touched.
        QTest::newRow("yes twice") << "archived" << QList<Answer>{Answer::Yes, Answer::Yes}
                                   << QStringList{kFirstQuestion, kSecondQuestion} << true;
        QTest::newRow("no at first") << "archived" << QList<Answer>{Answer::No} << QStringList{kFirstQuestion}
                                     << false;
        QTest::newRow("no at second") << "archived" << QList<Answer>{Answer::Yes, Answer::No}
                                      << QStringList{kFirstQuestion, kSecondQuestion} << false;
        QTest::newRow("missing file") << "missing" << QList<Answer>{} << QStringList{kNothingToReimport} << false;
        QTest::newRow("empty file") << "empty" << QList<Answer>{} << QStringList{kNothingToReimport} << false;
        QTest::newRow("cancelled") << "" << QList<Answer>{} << QStringList{} << false;
    }
    void reimport() {
        QFETCH(QString, chosen);
        QFETCH(QList<Answer>, answers);
        QFETCH(QStringList, boxes);
        QFETCH(bool, processed);
        // Upload_5 has content, Upload_6 is empty, and an old export for 5 shows whether
        // processing overwrote it.
        const QString archived = ArchiveDir() + "/Tallyfox_Upload_5.txt";
        WriteBytes(archived, CountFile("A", 5));
        WriteBytes(ArchiveDir() + "/Tallyfox_Upload_6.txt", QByteArray());
        WriteBytes(ExportDir() + "/Tallyfox_Count_5.csv", "OLD\r\n");
        tests::FileDialogRecorder dialog;
        // Only rows with a chosen file queue a dialog answer; with none queued the test expects
        // the dialog to count as cancelled.
        if (chosen == "archived") dialog.QueueAnswer(archived);
        if (chosen == "missing") dialog.QueueAnswer(ArchiveDir() + "/Tallyfox_Upload_typed.txt");
        if (chosen == "empty") dialog.QueueAnswer(ArchiveDir() + "/Tallyfox_Upload_6.txt");
        tests::MessageRecorder messages;
        for (Answer answer : answers) messages.QueueAnswer(answer);
        tests::PauseRecorder pauses;

        FrmUploadAndExportPDTFile->DoReimport();

        QCOMPARE(dialog.Requests().size(), 1);
        QCOMPARE(dialog.Requests()[0].kind, platform::ui::FileDialogKind::OpenFile);
        QCOMPARE(dialog.Requests()[0].startFolder, ArchiveDir());
        QCOMPARE(dialog.Requests()[0].filter,
                 "Previously Uploaded Tallyfox Stocktake Files|Tallyfox_Upload_*.txt");
        QCOMPARE(messages.Texts(), boxes);
        for (const auto& box : messages.Messages())
            QCOMPARE(box.icon, box.buttons == platform::ui::Buttons::YesNo ? Icon::Warning : Icon::Information);
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_5.csv"), processed ? QByteArray("A,5\r\n") : "OLD\r\n");
        // Re-import leaves the archived file unchanged and adds nothing to the archive folder.
        QCOMPARE(ReadBytes(archived), CountFile("A", 5));
        QCOMPARE(Files(ArchiveDir()), (QStringList{"Tallyfox_Upload_5.txt", "Tallyfox_Upload_6.txt"}));
        // Only a processed re-import pauses, once, for 4000 ms.
        QCOMPARE(pauses.Pauses(), processed ? QList<int>{4000} : QList<int>{});
        if (processed) QCOMPARE(FrmUploadAndExportPDTFile->LabelFilesCount->text(), "1");
    }

    // The re-import dialog at the size it opens with, on the screen the test runs on (it also
    // runs on a 1024x600 one): an archived count file's size and date can be read whole, the date
    // being what a clerk picks an archived count by. Its name is whole too, or, where it is too
    // long for the screen, shortened in its middle with the whole name as the cell's tool tip.
    void reimportDialogShowsNameSizeAndDate_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shortened");
        // A normal dated name must fit whole. The name with its segment repeated nine times is
        // meant to be too wide, so column 0 is exempt from the fit check and must instead be
        // shortened with a tool tip.
        QTest::newRow("dated name") << "Tallyfox_Upload_20261214_155412_PDT07.txt" << false;
        QTest::newRow("name wider than the screen")
            << "Tallyfox_Upload_" + QStringLiteral("Warehouse_North_Aisle_").repeated(9) + "20261214_155412_PDT07.txt"
            << true;
    }
    void reimportDialogShowsNameSizeAndDate() {
        QFETCH(QString, name);
        QFETCH(bool, shortened);
        const QString archived = ArchiveDir() + u'/' + name;
        // A known size of 123456 bytes and a fixed modification time give the size and date
        // columns predictable, fairly wide texts.
        WriteBytes(archived, QByteArray(123456, 'x'));
        QFile file(archived);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 14), QTime(12, 54)), QFileDevice::FileModificationTime));
        file.close();
        QStringList unreadable;
        QString offScreen;
        QString tip;
        bool listed = false;
        tests::OnNextModalDialog([&](QDialog* dialog) {
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            // The columns required to show their texts whole; column 2 is never checked, and
            // column 0 only when the name is not shortened.
            const QList<int> whole = shortened ? QList<int>{1, 3} : QList<int>{0, 1, 3};
            const auto unreadableColumns = [view, &whole] {
                QStringList columns;
                const QHeaderView* header = view->header();
                for (int column : whole) {
                    const int needed = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column);
                    const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
                    // A column is unreadable when its section is narrower than its contents' size
                    // hint, or starts left of the viewport, or ends past its right edge. It is
                    // reported by its header text.
                    if (header->sectionSize(column) < needed || header->sectionViewportPosition(column) < 0 ||
                        right > view->viewport()->width())
                        columns << view->model()->headerData(column, Qt::Horizontal).toString();
                }
                return columns;
            };
            if (view) {
                // The folder is listed on a thread of the dialog's own; the columns follow.
                QDeadlineTimer deadline(5000);
                // Polls for up to 5 s in 50 ms slices, until rows exist and every required column
                // fits.
                do {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    listed = view->model()->rowCount(view->rootIndex()) > 0;
                    unreadable = unreadableColumns();
                } while ((!listed || !unreadable.isEmpty()) && !deadline.hasExpired());
                offScreen = tests::OffScreen(dialog);
                // A person resting the pointer on the name.
                const QModelIndex entry = view->model()->index(0, 0, view->rootIndex());
                const QPoint point = view->visualRect(entry).center();
                // A synthetic tool-tip event at the centre of the first row's name cell, sent the
                // way a resting pointer would.
                QHelpEvent event(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
                QCoreApplication::sendEvent(view->viewport(), &event);
                tip = QToolTip::text();
                // Hides the tip so it cannot linger into later tests.
                QToolTip::hideText();
            }
            // Rejecting makes DoReimport return as after a cancel.
            dialog->reject();
        });
        FrmUploadAndExportPDTFile->DoReimport();
        QFile::remove(archived);
        // listed guards against passing only because the view had no rows or was not found.
        QVERIFY(listed);
        QCOMPARE(unreadable, QStringList());
        QCOMPARE(offScreen, QString());
        QCOMPARE(tip, shortened ? name : QString());
    }

    // Through the real dialog: a typed name that does not exist is taken, and found empty. The
    // dialog, whose file-system model watches folders, leaves no descriptor behind.
    void reimportOfATypedNameThroughTheRealDialog() {
        // The typed path does not exist; the real dialog still accepts it, and DoReimport reports
        // the file as empty.
        const QString typed = ArchiveDir() + "/Tallyfox_Upload_typed.txt";
        tests::MessageRecorder messages;
        const auto typeTheName = [&] {
            tests::OnNextModalDialog([&](QDialog* dialog) { tests::TypeAndPressEnter(dialog, "fileNameEdit", typed); });
            FrmUploadAndExportPDTFile->DoReimport();
        };
        typeTheName();  // the first dialog may start what Qt keeps for the whole program
        // Counted after the first dialog and compared after the second, so only descriptors left
        // per dialog show up.
        const int descriptors = tests::OpenDescriptorCount();
        typeTheName();
        QCOMPARE(messages.Texts(), (QStringList{kNothingToReimport, kNothingToReimport}));
        // Reading the typed name must not create the file.
        QVERIFY(!QFile::exists(typed));
        QCOMPARE(tests::OpenDescriptorCount(), descriptors);
    }
};

// Expands to the test program's entry point for this class.
TALLYFOX_TEST_MAIN(TestScannerRun)
#include "test_scanner_run.moc"
