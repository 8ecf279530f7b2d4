/*
 * Builds the item file's temporary name. Renames with Linux renameat2 and RENAME_NOREPLACE,
 * falling back to a hard link and then an unlink.
 */
#include "pcapp/ItemFileLock.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QString TemporaryItemFileName(const QString& path) {
    // Both separators count, so "C:\data.v2\items" becomes "C:\data.v2\items.TMP".
    const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString stem = dot >= nameStart ? path.left(dot) : path;
    return stem + QStringLiteral(".TMP");
}

bool RenameWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
    // Only these codes mean the no-replace flag is unsupported; any other error, such as EEXIST,
    // is a real failure.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link fails when the name is taken.
    if (::link(source.constData(), target.constData()) != 0) return false;
    // If the old name cannot be removed, the new link is dropped so the file keeps a single name.
    if (::unlink(source.constData()) != 0) {
        ::unlink(target.constData());
        return false;
    }
    return true;
}
