#include "platform/ui/FileDialogs.h"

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

}  // namespace

void SetFileDialogHook(FileDialogHook hook) { Hook() = std::move(hook); }

std::optional<QString> RunFileDialog(const FileDialogRequest& request) {
    if (Hook()) return Hook()(request);
    QString chosen;
    if (request.kind == FileDialogKind::OpenFile)
        chosen = QFileDialog::getOpenFileName(nullptr, request.caption, request.startFolder, ToQtFilter(request.filter));
    else
        chosen = QFileDialog::getExistingDirectory(nullptr, request.caption, request.startFolder);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

}  // namespace platform::ui
