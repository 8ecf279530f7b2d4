#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform::shell {

enum class KnownFolder { CommonDocuments, CommonAppData };

// The machine-wide folders of the system, without a trailing separator; empty text when they
// cannot be found. On Linux the common documents folder is the user's documents folder and the
// common application data folder the user's data folder (both follow HOME and XDG variables).
QString GetKnownFolder(KnownFolder folder);

// Tests replace the folder lookup; a hook that returns nothing makes the lookup fail.
using KnownFolderHook = std::function<std::optional<QString>(KnownFolder)>;
void SetKnownFolderHook(KnownFolderHook hook);

// The folder that holds the running program file, without a trailing separator.
QString ProgramFolder();

// The system's path separator.
QChar PathSeparator();

// Joins a folder and a name: an empty part gives the other; a rooted second part (beginning
// with a slash or backslash, or a drive letter and colon) is taken alone; a first part ending
// with a separator or colon is followed directly by the second; otherwise one separator stands
// between them. When both parts are non-empty and either holds a control character, '"', '<',
// '>' or '|', throws ArgumentError "Invalid characters in path".
QString PathJoin(const QString& first, const QString& second);

// True when text holds a character that no path may hold.
bool HasInvalidPathChars(const QString& text);

}  // namespace platform::shell
