/*
 * Helpers that place the server's settings file under the test HOME's documents folder, write it
 * as CRLF-separated INI text headed by its one section, and read its lines back for exact
 * comparison with what the code under test stored.
 */
#pragma once

#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>

// The server's settings file in the temporary HOME, written and read back as raw text.
namespace tests::server {

inline QString DataFolder() { return Home().Documents() + QStringLiteral("/Quorvel/QVSFTPServer"); }
inline QString SettingsPath() { return DataFolder() + QStringLiteral("/QVSFTPServer.ini"); }

inline void RemoveSettings() { QFile::remove(SettingsPath()); }

inline void WriteSettings(const QStringList& lines) {
    QDir().mkpath(DataFolder());
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((QStringList{QStringLiteral("[GENERAL]")} + lines).join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

inline QStringList SettingsLines() {
    QFile file(SettingsPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The file is read as Latin-1 and empty pieces are dropped, so the trailing CRLF written above
    // leaves no empty last entry. A missing file gives an empty list.
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace tests::server
