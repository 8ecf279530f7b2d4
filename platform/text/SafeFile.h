#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

namespace platform::text {

// Writes data as the whole new content of path: first to a temporary file in the same folder,
// then renamed over path, so a crash or a full disk never leaves a half-written file where a
// whole one was. ownerOnly gives a newly created file read and write access for its owner only.
// On failure returns false, leaves path as it was and puts in errorText what failed, naming
// the file ("Cannot create file "<path>". <reason>").
bool WriteWholeFile(const QString& path, const QByteArray& data, QString* errorText = nullptr,
                    bool ownerOnly = false);

// The text of a failed file operation, as desktop programs give it: action "create" gives
// "Cannot create file "<path>". <reason>".
QString FileFailureText(const char* action, const QString& path, const QString& reason);

// Writes all size bytes of data to device. A write that stops part-way (a disk that fills up)
// sets no reason; the rest is then written again, and that write fails with the system's
// reason ("No space left on device"), which device's errorString() then gives.
bool WriteAll(QIODevice& device, const char* data, qint64 size);
inline bool WriteAll(QIODevice& device, const QByteArray& data) { return WriteAll(device, data.constData(), data.size()); }

// Opens file to replace its target whole at commit(), never writing the target directly.
// Unbuffered, so a failing write reports its own reason at once rather than at the commit.
bool OpenForReplacing(QSaveFile& file);

// The whole content of path; false when it cannot be opened or read, with errorText saying
// what failed, naming the file ("Cannot open file "<path>". <reason>").
bool ReadWholeFile(const QString& path, QByteArray* data, QString* errorText = nullptr);

}  // namespace platform::text
