#pragma once

#include "pcapp/StocktakeOpenDialog.h"

#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>

// The scanner data run and the re-import, and their progress window "Upload Count Data".
//
// A run fetches the scanners' count files from the SFTP server into the data folder, then turns
// every count file there into lines of an export file: it archives the count file, writes one
// comma-separated line per record in the columns the settings choose, saves the export file,
// opens it as the settings say and deletes the count file. The re-import processes one archived
// count file again, without archiving or deleting it.
//
// The window is modeless and stays on top; it shows the four counters of the run.
class TFrmUploadAndExportPDTFile : public QWidget {
    Q_OBJECT

public:
    explicit TFrmUploadAndExportPDTFile(QWidget* parent = nullptr);

    static constexpr const char* kCountFileMask = "Tallyfox_Upload_*.txt";

    QLabel* LabelStatus;
    QLabel* Label1;
    QLabel* LabelFilesCount;
    QLabel* LabelGood;
    QLabel* LabelOkCount;
    QLabel* LabelNoBarcode;
    QLabel* LabelDeletedCount;
    QLabel* LabelErrors;
    QLabel* LabelErrorCount;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    TStocktakeOpenDialog* DlgOpenStocktake;

    // The counters of the run under way (or of the last one): reset at the start of each run.
    static inline std::int32_t FilesCount = 0;    // count files handled
    static inline std::int32_t OkCount = 0;       // records whose quantity converted
    static inline std::int32_t DeletedCount = 0;  // records marked deleted
    static inline std::int32_t ErrorCount = 0;    // records whose quantity did not convert

    // Upload true: fetch the count files from the server, then process every count file in the
    // data folder (the "Process Scanner Data" button with ShowMessages true, the polling timer
    // with false). Upload false: process ReImportFName again (the re-import). ShowMessages
    // shows "Nothing to process" and the completion status.
    void ReceiveStockCountDataAndProcess(bool Upload, const QString& ReImportFName, bool ShowMessages);

    // File > Re-Import List: asks for an archived count file and, after two questions,
    // processes it again.
    void DoReimport();

private:
    friend class UploadAndExportTestAccess;

    // The run itself; ReceiveStockCountDataAndProcess closes the window when it fails.
    void ProcessScannerData(bool Upload, const QString& ReImportFName, bool ShowMessages);
    void ReceiveUploadFilesFromServer();
    void ProcessOneFile(bool ArchiveAndDelete, const QString& CountFileName, const QString& ExportFileName,
                        bool ShowStatus);
    QString MakeExportFilename(const QString& CountFileName);
    void OpenExportFile(const QString& ExportFileName);

    // Writes the records of CountFileName into ExportFileName; false when the save failed
    // (reported already).
    bool ExportCountFile(const QString& CountFileName, const QString& ExportFileName);
    // The count files in the data folder, whatever the letter case of their names, in the
    // order of the folder listing.
    QStringList CountFilesInDataFolder() const;
    void ShowRecordCounts();
    void ResetCounters();
    void ShowErrorAboveWindows(const QString& text);
    void BuildControls();
};

extern TFrmUploadAndExportPDTFile* FrmUploadAndExportPDTFile;
