#include "platform/ui/FileDialogs.h"

#include "platform/ui/FolderDialog.h"

#include <QDir>
#include <QFileDialog>

namespace platform::ui {

namespace {

FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}

// "Description|a;b|Other|c" becomes Qt's "Description (a b);;Other (c)".
QString ToQtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return entries.join(QStringLiteral(";;"));
}

std::optional<QString> RunOpenFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(nullptr, request.caption, request.startFolder, ToQtFilter(request.filter));
    // Qt's own dialog on every desktop: the desktops' native ones refuse a name that does not
    // exist when they open a file.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

std::optional<QString> RunFolderDialog(const FileDialogRequest& request) {
    FolderDialog dialog(request.caption, request.startFolder, request.kind == FileDialogKind::SelectOrNameFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.SelectedFolder().isEmpty()) return std::nullopt;
    return dialog.SelectedFolder();
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) { Hook() = std::move(hook); }

std::optional<QString> RunFileDialog(const FileDialogRequest& request) {
    if (Hook()) return Hook()(request);
    return request.kind == FileDialogKind::OpenFile ? RunOpenFileDialog(request) : RunFolderDialog(request);
}

}  // namespace platform::ui
