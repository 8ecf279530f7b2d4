#include "pcapp/FileCopy.h"

#include "platform/base/Exception.h"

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
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) Fail(what, out.errorString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            out.cancelWriting();
            Fail(what, in.errorString());
        }
        if (got == 0) break;
        if (out.write(buffer.constData(), got) != got) {
            out.cancelWriting();
            Fail(what, out.errorString());
        }
    }
    if (!out.commit()) Fail(what, out.errorString());
}

void DeleteFileOrThrow(const QString& path) {
    QFile file(path);
    if (!file.remove())
        throw platform::Exception(QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + file.errorString());
}
