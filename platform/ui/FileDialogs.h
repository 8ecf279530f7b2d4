#pragma once

#include <QString>
#include <functional>
#include <optional>

// File and folder dialogs. Tests install a hook that answers in place of a person.
namespace platform::ui {

enum class FileDialogKind { OpenFile, SelectFolder };

struct FileDialogRequest {
    FileDialogKind kind;
    QString caption;
    QString startFolder;
    QString filter;  // "Description|pattern;pattern", as the programs write it
};

// The chosen path, or nothing when the user cancels.
using FileDialogHook = std::function<std::optional<QString>(const FileDialogRequest&)>;
void SetFileDialogHook(FileDialogHook hook);

std::optional<QString> RunFileDialog(const FileDialogRequest& request);

}  // namespace platform::ui
