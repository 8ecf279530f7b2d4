#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tests {

// Writes bytes to path, replacing the file; a file that cannot be opened fails the test.
void WriteBytes(const QString& path, const QByteArray& bytes);

// The bytes of path, or nothing when the file cannot be read.
QByteArray ReadBytes(const QString& path);

// Names of the plain files in folder, sorted by name.
QStringList Files(const QString& folder);

}  // namespace tests
