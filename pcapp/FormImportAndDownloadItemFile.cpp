/*
 * Runs the item-file import behind a stay-on-top progress window. ImportAndSendItemFile checks
 * that the file exists. ImportItemFile then renames the item file to a temporary name, reads it
 * whole and renames it back, feeds each line through ImportLine into TDownloadLines while updating
 * the three counters, sorts the lines and writes the download file. SendDownloadFile then replaces
 * the remote copy over SFTP. ImportLine reads the field list shared through FrmGenFunc and must
 * destroy it after each line.
 */
#include "pcapp/FormImportAndDownloadItemFile.h"

#include "common/FormGenFunc.h"
#include "common/FormIniFile.h"
#include "pcapp/DownloadLines.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/ItemFileLock.h"
#include "pcapp/ItemFileReader.h"
#include "pcapp/StayOnTopSuspension.h"
#include "platform/base/Exception.h"
#include "pcapp/ProgressWindowLayout.h"
#include "platform/shell/Paths.h"
#include "platform/text/SafeFile.h"
#include "platform/ui/Named.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

TFrmImportAndDownloadItemFile* FrmImportAndDownloadItemFile = nullptr;

using platform::shell::PathJoin;
using platform::ui::Named;

namespace {

const QString kImportingStatus = QStringLiteral("Importing Item File. Please Wait ....");
// How often the counters are repainted and window messages processed while lines are read.
constexpr int kRefreshIntervalMs = 50;

// Error boxes of the run stand above the progress window, which stays on top.
void ShowErrorAboveWindows(const QString& text) {
    const TStayOnTopSuspension suspension;
    platform::ui::ShowError(text);
}

// Characters with codes 0 to 32 removed from both ends.
QString TrimControlsAndBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 32) ++start;
    while (end > start && text[end - 1].unicode() <= 32) --end;
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

QString FieldOrDefault(const QStringList& fields, int index, const QString& defaultValue) {
    // A missing field takes the default, while a field that is present but blank stays empty
    // rather than taking the default.
    return index < fields.size() ? TrimControlsAndBlanks(fields[index]) : defaultValue;
}

// Reads the whole item file; a failure names the file and the system's reason.
QByteArray ReadItemFile(const QString& path) {
    QByteArray bytes;
    QString errorText;
    // The exception carries errorText exactly as ReadWholeFile filled it in.
    if (!platform::text::ReadWholeFile(path, &bytes, &errorText)) throw platform::Exception(errorText);
    return bytes;
}

// Writes the download file under a temporary name and renames it into place, so the data
// folder holds either the previous file or the complete new one.
void WriteDownloadFile(const QString& path, const TDownloadLines& lines) {
    QSaveFile file(path);
    if (!platform::text::OpenForReplacing(file))
        throw platform::Exception(platform::text::FileFailureText("create", path, file.errorString()));
    // When WriteTo fails, commit is skipped. The uncommitted QSaveFile then discards its temporary
    // file, and the previous download file stays in place.
    if (!lines.WriteTo(file) || !file.commit())
        throw platform::Exception(platform::text::FileFailureText("write", path, file.errorString()));
}

// Gives the item file its own name back when reading ends, also when it ends in an error.
class TItemFileRestore {
public:
    TItemFileRestore(QString temporaryName, QString itemFileName)
        : m_temporaryName(std::move(temporaryName)), m_itemFileName(std::move(itemFileName)) {}
    // Runs on normal scope exit and also while the exception from ReadItemFile unwinds.
    ~TItemFileRestore() { RenameWithoutReplacing(m_temporaryName, m_itemFileName); }
    // Copying is deleted so that only one object renames the file back.
    TItemFileRestore(const TItemFileRestore&) = delete;
    TItemFileRestore& operator=(const TItemFileRestore&) = delete;

private:
    QString m_temporaryName;
    QString m_itemFileName;
};

}  // namespace

bool IsBarcodePrintable(const QString& Barcode) {
    for (const QChar c : Barcode) {
        // Only printable ASCII passes. A tab or an accented letter rejects the barcode, and
        // ImportLine then shows a second box of its own.
        if (c.unicode() < 32 || c.unicode() > 126) {
            ShowErrorAboveWindows(QStringLiteral("Invalid Barcode (") + Barcode +
                                  QStringLiteral(") - Non-printable Characters - Excluding Item"));
            return false;
        }
    }
    return true;
}

void ReplaceControlChars(QString& Text) {
    for (QChar& c : Text)
        if (c.unicode() < 32 || c.unicode() == 127) c = QChar(u' ');
}

int CompareDownloadLines(const TDownloadLines& List, int Index1, int Index2) { return List.Compare(Index1, Index2); }

TFrmImportAndDownloadItemFile::TFrmImportAndDownloadItemFile(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmImportAndDownloadItemFile"));
    setWindowTitle(QStringLiteral("Import Item File"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    BuildControls();
    resize(420, 200);
}

void TFrmImportAndDownloadItemFile::BuildControls() {
    LabelStatus = Named(new QLabel(kImportingStatus, this), "LabelStatus");
    LabelStatus->setAlignment(Qt::AlignCenter);
    LabelGood = Named(new QLabel(QStringLiteral("Items added OK"), this), "LabelGood");
    LabelOkCount = Named(new QLabel(QStringLiteral("0"), this), "LabelOkCount");
    LabelNoBarcode = Named(new QLabel(QStringLiteral("Items with no barcode"), this), "LabelNoBarcode");
    LabelNoBarcodeCount = Named(new QLabel(QStringLiteral("0"), this), "LabelNoBarcodeCount");
    LabelErrors = Named(new QLabel(QStringLiteral("Errors"), this), "LabelErrors");
    LabelErrorCount = Named(new QLabel(QStringLiteral("0"), this), "LabelErrorCount");
    Image1 = Named(new QLabel(this), "Image1");
    Image2 = Named(new QLabel(this), "Image2");
    Image3 = Named(new QLabel(this), "Image3");

    LayOutProgressWindow(this, Image1, LabelStatus,
                         {{LabelGood, LabelOkCount}, {LabelNoBarcode, LabelNoBarcodeCount}, {LabelErrors, LabelErrorCount}},
                         Image2, Image3);
}

void TFrmImportAndDownloadItemFile::ShowCounters() {
    LabelOkCount->setText(QString::number(FOkCount));
    LabelNoBarcodeCount->setText(QString::number(FNoBarcodeCount));
    LabelErrorCount->setText(QString::number(FErrorCount));
}

void TFrmImportAndDownloadItemFile::ResetCounters() {
    FOkCount = 0;
    FNoBarcodeCount = 0;
    FErrorCount = 0;
}

bool TFrmImportAndDownloadItemFile::ImportAndSendItemFile() {
    const QString itemFileName = PathJoin(TFrmIniFile::IniGetImportPath(), TFrmIniFile::IniGetImportFilename());
    const QString downloadFileName =
        PathJoin(TFrmIniFile::GetUploadDownloadDir(), QString::fromLatin1(kDownloadFileName));
    // isFile is false for a folder as well as for a missing path, so both get the "not found" box.
    if (!QFileInfo(itemFileName).isFile()) {
        ShowErrorAboveWindows(QStringLiteral("Import file not found ") + itemFileName);
        return false;
    }
    LabelStatus->setText(kImportingStatus);
    bool imported = false;
    try {
        imported = ImportItemFile(itemFileName, downloadFileName);
    } catch (...) {
        hide();
        throw;
    }
    if (!imported) {
        // The item file is held by someone else: nothing was read, written or sent.
        hide();
        return false;
    }
    const bool sent = SendDownloadFile();
    // Reached only when the import succeeded. Events are pumped so the final status is painted
    // before the four-second pause holds it on screen.
    LabelStatus->setText(sent ? QStringLiteral("Item file import completed OK") : QStringLiteral("Item file import FAILED"));
    platform::ui::PumpEvents();
    platform::ui::Pause(4000);
    hide();
    return sent;
}

bool TFrmImportAndDownloadItemFile::ImportItemFile(const QString& ItemFileName, const QString& DownloadFileName) {
    ResetCounters();
    ShowCounters();
    // The window is shown and painted before the rename and the read, which block until the whole
    // file is in memory.
    platform::ui::CentreWindow(this);
    show();
    platform::ui::PumpEvents();

    const QString temporaryName = TemporaryItemFileName(ItemFileName);
    // When the rename fails, nothing is read or written and the run ends with false.
    if (!RenameWithoutReplacing(ItemFileName, temporaryName)) return false;
    QByteArray bytes;
    {
        // The restore object lives only across the read, so the item file has its own name back
        // before parsing starts, even when the read throws.
        const TItemFileRestore restore(temporaryName, ItemFileName);
        bytes = ReadItemFile(temporaryName);
    }

    ResetCounters();
    TDownloadLines lines;
    {
        TItemFileLines itemLines(bytes);
        // Reserving the upper bound at the start keeps Add from moving lines that are already
        // stored.
        lines.Reserve(itemLines.LineCountUpperBound());
        QElapsedTimer sinceRefresh;
        sinceRefresh.start();
        QString line;
        while (itemLines.Next(&line)) {
            ImportLine(line, lines);
            // The counters repaint a few times a second rather than after every line, which
            // would cost more than the lines themselves.
            if (sinceRefresh.elapsed() >= kRefreshIntervalMs) {
                sinceRefresh.restart();
                ShowCounters();
                platform::ui::PumpEvents();
            }
        }
    }
    // The raw file bytes are released before the sort and the write, so they are not held
    // alongside the line store any longer than needed.
    bytes = QByteArray();
    ShowCounters();
    platform::ui::PumpEvents();

    // The sort must come before the write, because WriteTo writes the lines in their current
    // order.
    lines.Sort();
    WriteDownloadFile(DownloadFileName, lines);
    return true;
}

void TFrmImportAndDownloadItemFile::ImportLine(const QString& line, TDownloadLines& lines) {
    // A false result counts as an error, and the field list is still destroyed so the next line
    // starts with none.
    if (!FrmGenFunc->BreakCommaDelimitedString(line)) {
        ++FErrorCount;
        FrmGenFunc->DestroyStringResultList();
        ShowCounters();
        ShowErrorAboveWindows(QStringLiteral("Item Record Import Failed - Zero Length Record"));
        return;
    }
    // This reference is valid only until DestroyStringResultList, so the fields are copied into
    // strings before that call.
    const QStringList& fields = *FrmGenFunc->FFieldList;
    const QString barcode = FieldOrDefault(fields, 0, QString());
    QString description = FieldOrDefault(fields, 1, QString());
    QString price = FieldOrDefault(fields, 2, QStringLiteral("0.00"));
    QString stockOnHand = FieldOrDefault(fields, 3, QStringLiteral("0"));
    FrmGenFunc->DestroyStringResultList();

    ReplaceControlChars(description);
    ReplaceControlChars(price);
    ReplaceControlChars(stockOnHand);

    // The printable check comes first. An empty barcode passes it (it has no characters) and is
    // then counted as having no barcode rather than as an error.
    if (!IsBarcodePrintable(barcode)) {
        ++FErrorCount;
        ShowCounters();
        ShowErrorAboveWindows(QStringLiteral("Item Record Import Failed - Invalid Barcode"));
        return;
    }
    if (barcode.isEmpty()) {
        ++FNoBarcodeCount;
        return;
    }
    // A bad price or stock count adds to the error count without a box or a repaint; the next
    // refresh shows it.
    if (!TFrmGenFunc::IsValidCurrencyStr(price) || !TFrmGenFunc::IsValidFloatStr(stockOnHand)) {
        ++FErrorCount;
        return;
    }
    // The item is counted as OK only after every check has passed.
    lines.Add(barcode, description, price, stockOnHand);
    ++FOkCount;
}

bool TFrmImportAndDownloadItemFile::SendDownloadFile() {
    const QString downloadFile = QString::fromLatin1(kDownloadFileName);
    // A failed connection returns before the client window is shown, so there is nothing to
    // disconnect or hide.
    if (!FrmSFTPClientIPWorks->Connect(TFrmIniFile::IniGetFTPServerAddr(), TFrmIniFile::IniGetFTPServerPort(),
                                       TFrmIniFile::IniGetFTPUsername(), TFrmIniFile::IniGetFTPPassword(),
                                       TFrmIniFile::IniGetFTPServerPath(), false)) {
        ShowErrorAboveWindows(QStringLiteral("Failed to connect to SFTP Server!"));
        return false;
    }
    FrmSFTPClientIPWorks->show();
    bool sent = false;
    try {
        // A remote copy that exists is deleted first. If that delete fails, nothing is sent and
        // sent stays false.
        if (!FrmSFTPClientIPWorks->RemoteFileExists(downloadFile) ||
            FrmSFTPClientIPWorks->DeleteOneRemoteFile(downloadFile)) {
            sent = FrmSFTPClientIPWorks->SendOneFile(PathJoin(TFrmIniFile::GetUploadDownloadDir(), downloadFile),
                                                     downloadFile);
        }
    } catch (...) {
        // The connection is closed and the window hidden on the exception path too, then the
        // exception goes on to the caller.
        FrmSFTPClientIPWorks->Disconnect();
        FrmSFTPClientIPWorks->hide();
        throw;
    }
    FrmSFTPClientIPWorks->Disconnect();
    FrmSFTPClientIPWorks->hide();
    return sent;
}
