#include "tests/support/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <limits>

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

int OpenDescriptorCount() {
    const auto count = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    // No entry at all: the listing itself found no descriptor left to open.
    return count > 0 ? int(count) : std::numeric_limits<int>::max() / 2;
}

}  // namespace tests
