// A count file of 1,000,000 records processed into an export file, against awk cutting the
// same file's fields into CSV. Prints both times, the peak memory, and last "ratio: R" with
// R = our time / awk's time.
#include "common/FormIniFile.h"
#include "tests/count_export/CountFileFixtures.h"
#include "tests/count_export/UploadAndExportTestAccess.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kRecords = 1'000'000;

// Peak resident memory of this process alone; on Linux ru_maxrss is in KiB and never falls, so any
// later reading covers everything the process did before it.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Written in blocks so that making the file costs no memory worth measuring.
qint64 WriteCountFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    QByteArray block;
    for (int i = 0; i < kRecords; ++i) {
        // i * 7 stays within int (at most 6,999,993), so every barcode is a 13-digit number from
        // 9300000000000 upward.
        const QString barcode = QString::number(9300000000000LL + i * 7);
        // Records 0, 97, 194 and so on become DELETED lines, 10,310 of the million. The others get
        // quantities stepping by 0.25, for example i = 3 gives 0.75.
        const QString quantity = i % 97 == 0 ? QStringLiteral("DELETED") : QString::number((i % 500) / 4.0);
        const QString line = i % 97 == 0
                                 ? tests::CountLine(QStringLiteral("DELETED"), QStringLiteral("1"))
                                 : tests::CountLine(barcode, quantity, QStringLiteral("Item %1, size %2").arg(i).arg(i % 9),
                                                    QString::number(1 + i % 300) + QStringLiteral(".99"),
                                                    QString::number(i % 40));
        block += line.toLatin1();
        block += "\r\n";
        // Writes once the block passes 1 MiB, so at most about one block plus one line is held in
        // memory.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    // Writes the last partial block, then returns the file's size in bytes for the MB and "x count
    // file" figures.
    file.write(block);
    return file.size();
}

// Takes fixed-width fields: barcode at 1–50, quantity at 51–61, description at 62–111 and price at
// 112–122. It skips DELETED lines, quotes descriptions that contain a comma, and prints the
// quantity as a number through q+0.
double TimeAwk(const QString& countFile, const QString& output) {
    // The same columns as the export: barcode, description, price, quantity, each trimmed.
    const QString script = QStringLiteral(
        "{ b=substr($0,1,50); q=substr($0,51,11); d=substr($0,62,50); p=substr($0,112,11);"
        "  gsub(/^[ \\t]+|[ \\t\\r]+$/,\"\",b); if (b==\"DELETED\") next;"
        "  gsub(/^[ \\t]+|[ \\t\\r]+$/,\"\",q); gsub(/^[ \\t]+|[ \\t\\r]+$/,\"\",d);"
        "  gsub(/^[ \\t]+|[ \\t\\r]+$/,\"\",p);"
        "  if (index(d,\",\")) d=\"\\\"\" d \"\\\"\"; printf \"%s,%s,%s,%s\\r\\n\", b, d, p, q+0 }");
    QProcess awk;
    awk.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    awk.start(QStringLiteral("awk"), {script, countFile});
    // Waits with no timeout; awk's start-up counts in the time.
    if (!awk.waitForFinished(-1) || awk.exitCode() != 0) qFatal("awk failed");
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    tests::Home();
    platform::ui::Application app(argc, argv);
    TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
    // Puts description, price and quantity in columns 2, 3 and 4 of the export, the order awk's
    // script prints them in.
    TFrmIniFile::IniSetWriteDescToFile(true);
    TFrmIniFile::IniSetDescPos(2);
    TFrmIniFile::IniSetWritePriceToFile(true);
    TFrmIniFile::IniSetPricePos(3);
    TFrmIniFile::IniSetCountQtyPos(4);

    const QString countFile = TFrmIniFile::GetUploadDownloadDir() + QStringLiteral("/Tallyfox_Upload_Bench.txt");
    const qint64 countBytes = WriteCountFile(countFile);
    const double awkSeconds = TimeAwk(countFile, tests::Home().Path() + QStringLiteral("/awk.csv"));

    TFrmUploadAndExportPDTFile form;
    form.show();
    // Taken after the count file is written; awk ran as another process, so its memory is not in
    // this figure.
    const long rssBefore = PeakRssKiB();
    const QString exportFile = UploadAndExportTestAccess::MakeExportFilename(form, countFile);
    QElapsedTimer timer;
    timer.start();
    // Only this call is timed; making the export filename above stays outside the timer.
    UploadAndExportTestAccess::ProcessOneFile(form, true, countFile, exportFile, true);
    const double ourSeconds = timer.nsecsElapsed() / 1e9;
    const long peakKiB = PeakRssKiB();

    std::printf("records: %d, count file: %.1f MB, export file: %.1f MB\n", kRecords, countBytes / 1e6,
                QFile(exportFile).size() / 1e6);
    std::printf("awk (cut into CSV): %.3f s\n", awkSeconds);
    std::printf("ProcessOneFile (archive, export, delete): %.3f s, good %d, deleted %d, errors %d\n", ourSeconds,
                TFrmUploadAndExportPDTFile::OkCount, TFrmUploadAndExportPDTFile::DeletedCount,
                TFrmUploadAndExportPDTFile::ErrorCount);
    std::printf("peak memory: %.1f MB (%.2f x count file; %.1f MB before processing)\n", peakKiB * 1024 / 1e6,
                peakKiB * 1024.0 / countBytes, rssBefore * 1024 / 1e6);
    // Above 1 means ProcessOneFile took longer than awk.
    std::printf("ratio: %.2f\n", ourSeconds / awkSeconds);
    return 0;
}
