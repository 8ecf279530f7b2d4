// Imports an item file of a million lines into the download file and, in the same run, lets
// `LC_ALL=C sort` sort a file of as many 122-character lines; prints both times, the peak memory
// against the item file's size and, last, "ratio: R" (our time divided by sort's).
#include "common/FormGenFunc.h"
#include "common/FormIniFile.h"
#include "pcapp/FormImportAndDownloadItemFile.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kItems = 1000000;

// The process's peak resident memory (VmHWM) in KiB.
long PeakRssKiB() { return long(tests::ProcessStatusKiB("VmHWM:")); }

long CurrentRssKiB() { return long(tests::ProcessStatusKiB("VmRSS:")); }

// Starts the peak over from the memory in use now, so making the input files does not count.
void ResetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Item lines as a stock database exports them: barcodes of 8 to 13 digits in no order, some
// descriptions quoted with a comma inside, prices with two decimals, whole stock counts.
QByteArray MakeItemFile() {
    QRandomGenerator random(2026);
    QByteArray bytes;
    bytes.reserve(kItems * 56);
    for (int i = 0; i < kItems; ++i) {
        const int digits = 8 + static_cast<int>(random.bounded(6));
        QByteArray barcode = QByteArray::number(random.bounded(1000000000ULL) * 10000 + random.bounded(10000ULL));
        barcode = barcode.rightJustified(13, '0').right(digits);
        const QByteArray description = i % 5 == 0 ? "\"Item " + QByteArray::number(i) + ", large\""
                                                  : "Item description " + QByteArray::number(i);
        bytes += barcode + ',' + description + ',' + QByteArray::number(random.bounded(100000) / 100.0, 'f', 2) +
                 ',' + QByteArray::number(random.bounded(500)) + "\r\n";
    }
    return bytes;
}

// As many lines of 122 characters as the item file has items, unsorted.
QByteArray MakeSortInput() {
    QRandomGenerator random(7);
    QByteArray bytes;
    bytes.reserve(qsizetype(kItems) * 124);
    for (int i = 0; i < kItems; ++i) {
        const QByteArray barcode = QByteArray::number(random.bounded(1000000000ULL) * 10000 + random.bounded(10000ULL));
        bytes += barcode.rightJustified(50) + ("Item description " + QByteArray::number(i)).leftJustified(50) +
                 QByteArray("12.34").rightJustified(11) + QByteArray("56").rightJustified(11) + "\r\n";
    }
    return bytes;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    tests::Home();
    platform::ui::Application app(argc, argv);
    const QString folder = tests::Home().Path();

    const QString itemFile = folder + QStringLiteral("/Items.csv");
    qint64 itemFileSize = 0;
    {
        const QByteArray items = MakeItemFile();
        itemFileSize = items.size();
        if (!WriteBytes(itemFile, items)) return 1;
    }
    const QString sortInput = folder + QStringLiteral("/lines.txt");
    if (!WriteBytes(sortInput, MakeSortInput())) return 1;

    FrmGenFunc = new TFrmGenFunc;
    FrmSFTPClientIPWorks = new TFrmSFTPClientIPWorks;
    FrmImportAndDownloadItemFile = new TFrmImportAndDownloadItemFile;
    TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
    TFrmIniFile::IniSetImportPath(folder);
    // Sending goes to a port nobody listens on: the bench times the way into the download file.
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        TFrmIniFile::IniSetFTPServerPort(probe.serverPort());
    }
    platform::ui::SetMessageResponder([](const platform::ui::MessageRequest&) { return platform::ui::Answer::Ok; });
    platform::ui::SetPauseHook([](int) {});

    ResetPeakRss();
    const long rssBefore = CurrentRssKiB();
    QElapsedTimer timer;
    timer.start();
    FrmImportAndDownloadItemFile->ImportAndSendItemFile();
    const double ourSeconds = timer.nsecsElapsed() / 1e9;
    const long rssPeak = PeakRssKiB();
    const qint64 downloadSize = QFileInfo(TFrmIniFile::GetUploadDownloadDir() + QStringLiteral("/Tallyfox_Download.txt")).size();

    QProcess sort;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    sort.setProcessEnvironment(environment);
    timer.restart();
    sort.start(QStringLiteral("sort"), {sortInput, QStringLiteral("-o"), folder + QStringLiteral("/sorted.txt")});
    if (!sort.waitForFinished(-1) || sort.exitCode() != 0) return 1;
    const double sortSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("items: %d lines, item file %.1f MB, download file %.1f MB (%s)\n", kItems, itemFileSize / 1e6,
                downloadSize / 1e6, qPrintable(FrmImportAndDownloadItemFile->LabelOkCount->text() + " accepted"));
    std::printf("import into the download file: %.2f s\n", ourSeconds);
    std::printf("LC_ALL=C sort of %d lines of 122 characters: %.2f s\n", kItems, sortSeconds);
    std::printf("peak memory during the import: %.1f MB, %.2f times the item file (%.1f MB in use before it)\n",
                rssPeak / 1024.0, rssPeak * 1024.0 / itemFileSize, rssBefore / 1024.0);
    std::printf("ratio: %.2f\n", ourSeconds / sortSeconds);
    return 0;
}
