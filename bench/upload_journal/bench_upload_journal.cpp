// What an upload's durability costs. Times small uploads (4 KB) as the server writes them, on
// the disk of the folder given: first the bare steps (a hidden file created and locked, written,
// synced, renamed into place), then whole uploads through Upload (the journal entry written and
// synced before the file, the folder synced after the rename, the entry removed). Prints
// microseconds per upload of each and, last, "share: S %", what the journal and the folder sync
// add to an upload.
// Usage: bench_upload_journal [folder, default a temporary one] [uploads, default 200]

#include "platform/sftp/server/files/Upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace platform::sftp;

namespace {

const std::string kBlock(4096, 'c');

// Microseconds per upload of the bare steps into folder.
double BareUploads(int folder, int uploads) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < uploads; ++i) {
        const std::string hidden = ".sftp-upload-" + std::to_string(1000000000000000 + i);
        UniqueFd file(::openat(folder, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.Valid() || ::flock(file.Get(), LOCK_EX) != 0 ||
            ::write(file.Get(), kBlock.data(), kBlock.size()) != ssize_t(kBlock.size()) || ::fdatasync(file.Get()) != 0 ||
            ::renameat(folder, hidden.c_str(), folder, "count.txt") != 0)
            qFatal("an upload failed");
    }
    return clock.nsecsElapsed() / 1000.0 / uploads;
}

// Microseconds per whole upload through Upload.
double Uploads(const RootedFileSystem& fs, ConnectionUploads& connection, int uploads) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < uploads; ++i) {
        Upload::Started started = Upload::Start(connection, fs, fs.ResolveEntry("/count.txt"), 0, 0644, false);
        if (!started.upload || ::pwrite(started.upload->File(), kBlock.data(), kBlock.size(), 0) != ssize_t(kBlock.size()) ||
            started.upload->Commit(fs) != 0)
            qFatal("an upload failed");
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
    const std::string base = QFile::encodeName(QDir(temporary.path()).canonicalPath()).toStdString();
    UniqueFd root(::open((base + "/root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UploadJournal journal(base + "/journal");
    if (!root.Valid() || !journal.Valid()) qFatal("cannot make the folders");
    const RootedFileSystem fs(base + "/root");
    ConnectionUploads connection(&journal);

    BareUploads(root.Get(), uploads / 10 + 1);  // warm-up
    const double bare = BareUploads(root.Get(), uploads);
    const double whole = Uploads(fs, connection, uploads);
    std::printf("bare upload: %.1f us\nupload: %.1f us\nadded: %.1f us\nshare: %.2f %%\n", bare, whole, whole - bare,
                100.0 * (whole - bare) / whole);
    return 0;
}
