#pragma once

#include <QString>

// Copies source to target, replacing a file of that name. The copy is written under a temporary
// name in target's folder and renamed when whole, so target is never left half-written.
// Throws platform::Exception with the reason when the copy fails.
void CopyFileReplacing(const QString& source, const QString& target);

// Deletes path; throws platform::Exception with the reason when it cannot.
void DeleteFileOrThrow(const QString& path);
