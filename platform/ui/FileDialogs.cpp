#include "platform/ui/FileDialogs.h"

#include "platform/ui/FolderDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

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

// Widens a shown dialog, as far as its screen allows, until every column of its detail view
// shows its widest entry whole: the name, the size and the date, by which a person picks one of
// many files named alike.
void WidenForColumns(QFileDialog* dialog, QTreeView* view) {
    if (!dialog->isVisible()) return;
    const QHeaderView* header = view->header();
    int wanted = 0;
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column))
            wanted += std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column),
                               header->sectionSizeHint(column));
    const int missing = wanted - view->viewport()->width();
    if (missing <= 0) return;
    const QRect area = dialog->screen()->availableGeometry();
    const int room = area.width() - (dialog->frameGeometry().width() - dialog->width());
    dialog->resize(std::min(dialog->width() + missing, room), dialog->height());
    if (dialog->frameGeometry().right() > area.right())
        dialog->move(std::max(area.left(), area.right() + 1 - dialog->frameGeometry().width()), dialog->y());
}

// Every column of the detail view as wide as its entries; the dialog grows for them once it is
// shown and again once its folder is listed.
void FitColumnsToEntries(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model) return;
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const auto widen = [&dialog, view] { WidenForColumns(&dialog, view); };
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                     [&dialog, widen] { QTimer::singleShot(0, &dialog, widen); });
    QTimer::singleShot(0, &dialog, widen);
}

std::optional<QString> RunOpenFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(nullptr, request.caption, request.startFolder, ToQtFilter(request.filter));
    // Qt's own dialog on every desktop: the desktops' native ones refuse a name that does not
    // exist when they open a file.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    FitColumnsToEntries(dialog);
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
