// What the upload journal adds to each upload. Times small uploads as the server writes them
// (a hidden file created and locked, 4 KB written, synced, renamed into place) and, apart, a
// journal entry made and removed, both on the disk of the folder given. Prints microseconds
// per upload and per entry and, last, "share: S %", what the entry adds to an upload.
// Usage: bench_upload_journal [folder, default a temporary one] [uploads, default 200]

#include "platform/sftp/server/files/UploadFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace platform::sftp;

namespace {

// Microseconds per upload of small files into folder.
double Uploads(int folder, int uploads) {
    const std::string block(4096, 'c');
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < uploads; ++i) {
        UploadJournal::Entry entry;
        UniqueFd file = CreateUploadFile(folder, O_RDWR, 0644, entry);
        if (!file.Valid() || ::write(file.Get(), block.data(), block.size()) != ssize_t(block.size()) ||
            ::fdatasync(file.Get()) != 0 || ::renameat(folder, entry.Name().c_str(), folder, "count.txt") != 0)
            qFatal("an upload failed");
    }
    return clock.nsecsElapsed() / 1000.0 / uploads;
}

// Microseconds per entry made and removed.
double Entries(const UploadJournal& journal, int uploads) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < uploads; ++i) {
        UploadJournal::Entry entry(&journal, "/count.txt");
        if (!entry.Take(".sftp-upload-" + std::to_string(1000000000000000 + i))) qFatal("an entry failed");
    }
    return clock.nsecsElapsed() / 1000.0 / uploads;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temporary(args.size() > 1 ? args[1] + QStringLiteral("/bench-XXXXXX") : QString());
    const int uploads = args.size() > 2 ? args[2].toInt() : 200;
    if (!temporary.isValid() || uploads <= 0) qFatal("usage: bench_upload_journal [folder] [uploads]");
    QDir(temporary.path()).mkpath(QStringLiteral("root"));
    const std::string base = QFile::encodeName(temporary.path()).toStdString();
    UniqueFd root(::open((base + "/root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UploadJournal journal(base + "/journal");
    if (!root.Valid() || !journal.Valid()) qFatal("cannot make the folders");

    Uploads(root.Get(), uploads / 10 + 1);  // warm-up
    const double upload = Uploads(root.Get(), uploads);
    const double entry = Entries(journal, uploads);
    std::printf("upload: %.1f us\nentry: %.1f us\nshare: %.2f %%\n", upload, entry, 100.0 * entry / upload);
    return 0;
}
