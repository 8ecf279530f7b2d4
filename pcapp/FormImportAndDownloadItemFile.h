#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>

class TDownloadLines;

// The item-file import and its progress window "Import Item File".
//
// A run reads the item file (ImportPath joined with ImportFilename; one comma-separated item
// per line: barcode, description, price, stock on hand), checks every record, builds one
// 122-character line per accepted item, sorts the lines, writes them as the download file
// "Tallyfox_Download.txt" in the data folder and places that file on the SFTP server in place
// of the previous copy. The window shows the counters while it works and the final status for
// four seconds.
class TFrmImportAndDownloadItemFile : public QWidget {
    Q_OBJECT

public:
    explicit TFrmImportAndDownloadItemFile(QWidget* parent = nullptr);

    static constexpr const char* kDownloadFileName = "Tallyfox_Download.txt";

    QLabel* LabelStatus;
    QLabel* LabelGood;
    QLabel* LabelOkCount;
    QLabel* LabelNoBarcode;
    QLabel* LabelNoBarcodeCount;
    QLabel* LabelErrors;
    QLabel* LabelErrorCount;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;

    // Imports the item file, writes the download file and sends it; true when the download
    // file was written and sent.
    bool ImportAndSendItemFile();

private:
    // False only when the item file cannot be taken under its temporary name; a file that
    // cannot be read or written raises platform::Exception.
    bool ImportItemFile(const QString& ItemFileName, const QString& DownloadFileName);
    bool SendDownloadFile();

    void ImportLine(const QString& line, TDownloadLines& lines);
    void ShowCounters();
    void ResetCounters();
    void BuildControls();

    std::int32_t FOkCount = 0;
    std::int32_t FNoBarcodeCount = 0;
    std::int32_t FErrorCount = 0;
};

// False, after the box "Invalid Barcode (<barcode>) - Non-printable Characters - Excluding
// Item", when the barcode holds a character outside codes 32 to 126.
bool IsBarcodePrintable(const QString& Barcode);

// Turns every character below code 32, and code 127, into a blank.
void ReplaceControlChars(QString& Text);

// The order of the download file's lines: the ordinal comparison of the two whole lines.
int CompareDownloadLines(const TDownloadLines& List, int Index1, int Index2);

extern TFrmImportAndDownloadItemFile* FrmImportAndDownloadItemFile;
