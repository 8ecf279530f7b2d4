#pragma once

#include <QString>
#include <functional>

// Requests to the desktop: open a document with its associated program, show a folder, open a
// text file in the text editor, start a program. Paths are handed over as they are, never
// through a shell command line.
namespace platform::shell {

enum class ShellAction { Open, Explore, OpenInTextEditor, SelectInFolder, Run };

struct ShellRequest {
    ShellAction action;
    QString path;
};

// Tests replace the desktop: the hook records each request and says whether it succeeded.
using ShellHook = std::function<bool(const ShellRequest&)>;
void SetShellHook(ShellHook hook);

bool OpenDocument(const QString& path);      // with its associated program
bool ExploreFolder(const QString& path);     // the folder in the file manager
bool OpenInTextEditor(const QString& path);  // the platform's plain text editor
bool SelectInFolder(const QString& path);    // the folder that holds path, with path selected
bool RunProgram(const QString& path);        // start an executable file

}  // namespace platform::shell
