/*
 * Copies a file through a QSaveFile, so the target is replaced only on commit, and deletes files.
 * Every failure is raised as platform::Exception with the paths and the system's reason.
 */
#include "pcapp/FileCopy.h"

#include "platform/base/Exception.h"
#include "platform/text/SafeFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

[[noreturn]] void Fail(const QString& what, const QString& reason) {
    throw platform::Exception(what + QStringLiteral(": ") + reason);
}

}  // namespace

void CopyFileReplacing(const QString& source, const QString& target) {
    const QString what = QStringLiteral("Cannot copy ") + source + QStringLiteral(" to ") + target;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) Fail(what, in.errorString());
    QSaveFile out(target);
    if (!platform::text::OpenForReplacing(out)) Fail(what, out.errorString());
    // The reason is taken before the temporary file is given up, which puts its own text in.
    const auto cancel = [&out](const QString& reason) {
        out.cancelWriting();
        return reason;
    };
    // The file is copied in 1 MiB chunks, so memory use stays the same whatever the source size. A
    // read of 0 bytes means end of file.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) Fail(what, cancel(in.errorString()));
        if (got == 0) break;
        if (!platform::text::WriteAll(out, buffer.constData(), got)) Fail(what, cancel(out.errorString()));
    }
    // Only commit puts the copy in place of target. On any earlier exception the uncommitted
    // QSaveFile discards the temporary file, and target stays as it was.
    if (!out.commit()) Fail(what, out.errorString());
}

void DeleteFileOrThrow(const QString& path) {
    QFile file(path);
    if (!file.remove())
        throw platform::Exception(QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + file.errorString());
}
