#pragma once

#include <QString>

// The item file is held under a temporary name while it is read, so a program that still has it
// open, or a second reader, is noticed before anything is written.

// The item file's path with the extension of its file name replaced by ".TMP" (appended when
// the name has none; a dot in a folder name does not count).
QString TemporaryItemFileName(const QString& path);

// Renames from to to, failing (never replacing) when a file or folder named to exists.
bool RenameWithoutReplacing(const QString& from, const QString& to);
