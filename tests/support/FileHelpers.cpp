/*
 * Test file helpers: writing fails the running test when the file cannot be opened, reading gives
 * empty bytes on failure, and listing returns plain file names sorted by name.
 */
#include "tests/support/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace tests {

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Files(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

}  // namespace tests
