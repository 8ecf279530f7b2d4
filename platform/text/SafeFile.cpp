/*
 * Writes a file whole through QSaveFile and reads one whole through QFile, turning Qt's failure
 * reasons into messages that name the file. WriteWholeFile opens the save file unbuffered with
 * direct writing turned off, feeds it through WriteAll until every byte is taken, then commits. A
 * failure before the commit cancels the temporary file, so the target is left untouched.
 */
#include "platform/text/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform::text {

QString FileFailureText(const char* action, const QString& path, const QString& reason) {
    return QStringLiteral("Cannot %1 file \"%2\". %3").arg(QLatin1String(action), path, reason);
}

bool WriteAll(QIODevice& device, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = device.write(data, size);
        // A write of zero or fewer bytes took nothing, so looping again could spin forever;
        // stopping leaves the reason in the device's errorString().
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool OpenForReplacing(QSaveFile& file) {
    // With the fallback on, QSaveFile may write straight into the target when it cannot create a
    // temporary file beside it, which would break the whole-or-nothing rule.
    file.setDirectWriteFallback(false);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool WriteWholeFile(const QString& path, const QByteArray& data, QString* errorText, bool ownerOnly) {
    // Checked before the save file opens; only a file that did not exist gets owner-only
    // permissions, so an existing file keeps its own.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    // The reasons the system gives ("No such file or directory") do not say which file failed.
    const auto fail = [&](const char* action) {
        if (errorText) *errorText = FileFailureText(action, path, file.errorString());
        return false;
    };
    if (!OpenForReplacing(file)) return fail("create");
    if (ownerOnly && !existed) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!WriteAll(file, data)) {
        // The reason is taken before cancelWriting, which puts its own text in errorString().
        fail("write");
        file.cancelWriting();
        return false;
    }
    // Renaming the whole new file into place is where a file of that name is created.
    if (!file.commit()) return fail(file.error() == QFileDevice::RenameError ? "create" : "write");
    return true;
}

bool ReadWholeFile(const QString& path, QByteArray* data, QString* errorText) {
    QFile file(path);
    const auto fail = [&](const char* action) {
        if (errorText) *errorText = FileFailureText(action, path, file.errorString());
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) return fail("open");
    *data = file.readAll();
    // readAll gives whatever it managed to read, so success is judged by the error state
    // afterwards.
    if (file.error() != QFileDevice::NoError) return fail("read");
    return true;
}

}  // namespace platform::text
