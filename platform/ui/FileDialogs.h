#pragma once

#include <QString>
#include <functional>
#include <optional>

// File and folder dialogs. Tests install a hook that answers in place of a person.
namespace platform::ui {

enum class FileDialogKind {
    // A file to open, from the folders and the filter's files; a name that does not exist can
    // be typed as well (the caller decides what it means).
    OpenFile,
    // An existing folder, from a tree of folders; the dialog makes no folders.
    SelectFolder,
    // A folder from the tree, or one typed into a name field, which need not exist (the caller
    // asks whether to create it).
    SelectOrNameFolder,
};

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
