#include "pcapp/FormUploadAndExportPDTFile.h"

#include "common/FormGenFunc.h"
#include "common/FormIniFile.h"
#include "pcapp/CountRecordsExport.h"
#include "pcapp/ExportFileName.h"
#include "pcapp/FileCopy.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/StayOnTopSuspension.h"
#include "platform/base/Exception.h"
#include "pcapp/ProgressWindowLayout.h"
#include "platform/shell/Paths.h"
#include "platform/ui/Named.h"
#include "platform/shell/Shell.h"
#include "platform/text/SafeFile.h"
#include "platform/text/TextCodec.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

TFrmUploadAndExportPDTFile* FrmUploadAndExportPDTFile = nullptr;

using platform::shell::PathJoin;
using platform::ui::Named;

namespace {

const QString kWaitingStatus = QStringLiteral("Uploading Count Data . Please Wait ....");
const QString kCompletedStatus = QStringLiteral("Processing completed OK");
// How often the counters are repainted while records are processed.
constexpr int kRefreshIntervalMs = 50;

// Matches the count-file mask "Tallyfox_Upload_*.txt" without regard to letter case, as the
// file system matches names.
bool IsCountFileName(const QString& name) {
    static const QString prefix = QStringLiteral("Tallyfox_Upload_");
    static const QString suffix = QStringLiteral(".txt");
    return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive) &&
           name.endsWith(suffix, Qt::CaseInsensitive);
}

QString FileNamePart(const QString& path) { return path.mid(path.lastIndexOf(platform::shell::PathSeparator()) + 1); }

// The whole text file, decoded by its byte-order mark (ANSI without one). A file that cannot
// be read ends the run with the system's reason.
platform::text::DecodedText ReadTextFile(const QString& path) {
    QByteArray bytes;
    QString errorText;
    if (!platform::text::ReadWholeFile(path, &bytes, &errorText)) throw platform::Exception(errorText);
    return platform::text::Decode(bytes);
}

}  // namespace

TFrmUploadAndExportPDTFile::TFrmUploadAndExportPDTFile(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmUploadAndExportPDTFile"));
    setWindowTitle(QStringLiteral("Upload Count Data"));
    BuildControls();
    DlgOpenStocktake = Named(new TStocktakeOpenDialog(this), "DlgOpenStocktake");
    DlgOpenStocktake->Filter = QStringLiteral("Previously Uploaded Tallyfox Stocktake Files|Tallyfox_Upload_*.txt");
    DlgOpenStocktake->DefaultExt = QStringLiteral("txt");
    resize(420, 230);
    platform::ui::CentreWindow(this);
}

void TFrmUploadAndExportPDTFile::BuildControls() {
    LabelStatus = Named(new QLabel(this), "LabelStatus");
    LabelStatus->setAlignment(Qt::AlignCenter);
    Label1 = Named(new QLabel(QStringLiteral("Files"), this), "Label1");
    LabelFilesCount = Named(new QLabel(QStringLiteral("0"), this), "LabelFilesCount");
    LabelGood = Named(new QLabel(QStringLiteral("Good Records"), this), "LabelGood");
    LabelOkCount = Named(new QLabel(QStringLiteral("0"), this), "LabelOkCount");
    LabelNoBarcode = Named(new QLabel(QStringLiteral("Records marked as deleted"), this), "LabelNoBarcode");
    LabelDeletedCount = Named(new QLabel(QStringLiteral("0"), this), "LabelDeletedCount");
    LabelErrors = Named(new QLabel(QStringLiteral("Records rejected with errors"), this), "LabelErrors");
    LabelErrorCount = Named(new QLabel(QStringLiteral("0"), this), "LabelErrorCount");
    Image1 = Named(new QLabel(this), "Image1");
    Image2 = Named(new QLabel(this), "Image2");
    Image3 = Named(new QLabel(this), "Image3");

    LayOutProgressWindow(this, Image1, LabelStatus,
                         {{Label1, LabelFilesCount},
                          {LabelGood, LabelOkCount},
                          {LabelNoBarcode, LabelDeletedCount},
                          {LabelErrors, LabelErrorCount}},
                         Image2, Image3);
}

// ---- The scanner data run and the re-import ----

void TFrmUploadAndExportPDTFile::ResetCounters() {
    FilesCount = 0;
    OkCount = 0;
    DeletedCount = 0;
    ErrorCount = 0;
    LabelFilesCount->setText(QStringLiteral("0"));
    ShowRecordCounts();
}

void TFrmUploadAndExportPDTFile::ReceiveStockCountDataAndProcess(bool Upload, const QString& ReImportFName,
                                                                 bool ShowMessages) {
    // A failure that ends the run (a count file that cannot be archived or deleted, say) closes
    // the window before its box is shown, as the run's other ends do: the box would otherwise
    // stand under this stay-on-top window, and the window would stay after it.
    try {
        ProcessScannerData(Upload, ReImportFName, ShowMessages);
    } catch (...) {
        hide();
        throw;
    }
}

void TFrmUploadAndExportPDTFile::ProcessScannerData(bool Upload, const QString& ReImportFName, bool ShowMessages) {
    ResetCounters();
    LabelStatus->setText(kWaitingStatus);
    platform::ui::PumpEvents();

    QString exportFileName;
    if (Upload) {
        ReceiveUploadFilesFromServer();
        const QStringList countFiles = CountFilesInDataFolder();
        if (countFiles.isEmpty()) {
            if (ShowMessages) platform::ui::ShowInformation(QStringLiteral("Nothing to process"));
            hide();
            return;
        }
        show();
        for (const QString& countFile : countFiles) {
            exportFileName = MakeExportFilename(countFile);
            ProcessOneFile(true, countFile, exportFileName, ShowMessages);
        }
    } else {
        show();
        exportFileName = MakeExportFilename(ReImportFName);
        ProcessOneFile(false, ReImportFName, exportFileName, ShowMessages);
    }
    if (TFrmIniFile::IniGetExportFilenameOption() == tefoFixed) OpenExportFile(exportFileName);

    platform::ui::PumpEvents();
    platform::ui::Pause(4000);
    hide();
}

QStringList TFrmUploadAndExportPDTFile::CountFilesInDataFolder() const {
    const QString dataFolder = TFrmIniFile::GetUploadDownloadDir();
    QStringList countFiles;
    for (const QString& name : QDir(dataFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        if (IsCountFileName(name)) countFiles << PathJoin(dataFolder, name);
    return countFiles;
}

void TFrmUploadAndExportPDTFile::DoReimport() {
    DlgOpenStocktake->InitialDir = TFrmIniFile::GetArchiveDir();
    DlgOpenStocktake->FileName.clear();
    if (!DlgOpenStocktake->Execute()) return;
    const QString chosen = DlgOpenStocktake->FileName;
    if (!QFileInfo(chosen).isFile() || TFrmGenFunc::GetFilesize(chosen) <= 0) {
        platform::ui::ShowInformation(QStringLiteral("File is Empty - Nothing to Re-Import"));
        return;
    }
    using platform::ui::Answer;
    auto ask = [](const QString& question) {
        return platform::ui::ShowMessage({platform::ui::Icon::Warning, platform::ui::Buttons::YesNo, question, {}});
    };
    if (ask(QStringLiteral("This will process the list\n\ruploaded from the PDT again. \n\r\n\r"
                           "Are you sure this is what you want to do?")) == Answer::No)
        return;
    if (ask(QStringLiteral("Are you really sure?")) == Answer::No) return;
    ReceiveStockCountDataAndProcess(false, chosen, true);
}

// ---- One count file ----

void TFrmUploadAndExportPDTFile::ProcessOneFile(bool ArchiveAndDelete, const QString& CountFileName,
                                                const QString& ExportFileName, bool ShowStatus) {
    if (ArchiveAndDelete)
        CopyFileReplacing(CountFileName, PathJoin(TFrmIniFile::GetArchiveDir(), FileNamePart(CountFileName)));
    if (QFileInfo(CountFileName).isFile()) {
        // An empty count file has no records: it is archived and deleted, and writes no export.
        if (TFrmGenFunc::GetFilesize(CountFileName) != 0 && !ExportCountFile(CountFileName, ExportFileName)) return;
        if (ArchiveAndDelete) DeleteFileOrThrow(CountFileName);
    }
    ++FilesCount;
    LabelFilesCount->setText(QString::number(FilesCount));
    if (ShowStatus) LabelStatus->setText(kCompletedStatus);
}

bool TFrmUploadAndExportPDTFile::ExportCountFile(const QString& CountFileName, const QString& ExportFileName) {
    const TExportLayout layout = TExportLayout::FromSettings();

    QString exportText;
    auto encoding = platform::text::Encoding::Ansi;
    bool withBom = false;
    // A folder of the export file's name is no file to append to: the save then fails and
    // reports it, and the count file stays for the next run.
    const bool append = TFrmIniFile::IniGetExportFilenameOption() == tefoFixed &&
                        !TFrmIniFile::IniGetOverwriteExportFile() && QFileInfo(ExportFileName).isFile();
    {
        const platform::text::DecodedText count = ReadTextFile(CountFileName);
        if (append) {
            const platform::text::DecodedText held = ReadTextFile(ExportFileName);
            encoding = held.encoding;
            withBom = held.hadBom;
            exportText = platform::text::JoinLinesCrLf(platform::text::SplitLines(held.text));
        }

        QElapsedTimer sinceRefresh;
        sinceRefresh.start();
        TRecordCallbacks callbacks;
        callbacks.InvalidQuantity = [this](QStringView line) {
            // The window behind the box shows the counts of the records before this one.
            ShowRecordCounts();
            ShowErrorAboveWindows(QStringLiteral("Invalid Quantity in record ") + line.toString());
        };
        // The window shows the counts as they grow, repainted a few times a second rather
        // than after every record, which would cost more than the records themselves.
        callbacks.RecordDone = [this, &sinceRefresh] {
            if (sinceRefresh.elapsed() < kRefreshIntervalMs) return;
            sinceRefresh.restart();
            ShowRecordCounts();
            platform::ui::PumpEvents();
        };
        AppendExportLines(count.text, layout, exportText, {OkCount, DeletedCount, ErrorCount}, callbacks);
    }
    // The labels hold the counts of every record before the save, which may fail.
    ShowRecordCounts();

    QString saveError;
    const QByteArray bytes = platform::text::Encode(exportText, encoding, withBom);
    exportText.clear();
    exportText.squeeze();
    if (!platform::text::WriteWholeFile(ExportFileName, bytes, &saveError)) {
        ShowErrorAboveWindows(QStringLiteral("Error in ProcessOneFile ") + saveError);
        hide();
        return false;
    }
    ShowRecordCounts();
    platform::ui::PumpEvents();
    if (TFrmIniFile::IniGetExportFilenameOption() == tefoMultiple) OpenExportFile(ExportFileName);
    return true;
}

QString TFrmUploadAndExportPDTFile::MakeExportFilename(const QString& CountFileName) {
    const TExportFileOption option = TFrmIniFile::IniGetExportFilenameOption();
    const QString exportFolder = TFrmIniFile::IniGetExportPath();
    const QString fixedName = option == tefoMultiple ? QString() : TFrmIniFile::IniGetExportFilename();
    return ExportFileNameFor(CountFileName, option, exportFolder, fixedName);
}

void TFrmUploadAndExportPDTFile::OpenExportFile(const QString& ExportFileName) {
    switch (TFrmIniFile::IniGetImportOption()) {
    case 1: platform::shell::OpenDocument(ExportFileName); break;
    case 2: platform::shell::OpenInTextEditor(ExportFileName); break;
    default: break;
    }
}

void TFrmUploadAndExportPDTFile::ShowRecordCounts() {
    LabelOkCount->setText(QString::number(OkCount));
    LabelDeletedCount->setText(QString::number(DeletedCount));
    LabelErrorCount->setText(QString::number(ErrorCount));
}

void TFrmUploadAndExportPDTFile::ShowErrorAboveWindows(const QString& text) {
    TStayOnTopSuspension ordinaryWindows;
    platform::ui::ShowError(text);
}

// ---- Fetching from the server ----

void TFrmUploadAndExportPDTFile::ReceiveUploadFilesFromServer() {
    TFrmSFTPClientIPWorks& client = *FrmSFTPClientIPWorks;
    if (!client.Connect(TFrmIniFile::IniGetFTPServerAddr(), TFrmIniFile::IniGetFTPServerPort(),
                        TFrmIniFile::IniGetFTPUsername(), TFrmIniFile::IniGetFTPPassword(),
                        TFrmIniFile::IniGetFTPServerPath(), false)) {
        platform::ui::ShowError(QStringLiteral("Failed to connect to SFTP Server!"));
        return;
    }
    auto closeConnection = [&client] {
        client.Disconnect();
        client.hide();
    };
    client.show();
    try {
        // Each count file is deleted on the server right after its own download; the first
        // failure stops the fetching and leaves that file and the rest for a later run.
        const QString mask = QString::fromLatin1(kCountFileMask);
        if (client.RemoteFilesExist(mask)) client.ReceiveFiles(mask, TFrmIniFile::GetUploadDownloadDir(), true);
    } catch (...) {
        closeConnection();
        throw;
    }
    closeConnection();
}
