#include "platform/ui/FileDialogs.h"

#include "platform/ui/FolderDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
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

// Draws the detail view's entries; a name its column shows shortened has the whole name as its
// tool tip.
class WholeNameTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || index.column() != 0 || index.data(Qt::ToolTipRole).isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (sizeHint(option, index).width() > option.rect.width())
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                               option.rect);
        else
            QToolTip::hideText();
        return true;
    }
};

// Widens a shown dialog, as far as its screen allows, until every column of its detail view
// shows its widest entry whole: the name, the size and the date, by which a person picks one of
// many files named alike. Where the screen is too narrow for that, the columns after the name
// keep their whole widths and the name takes the rest, shortened in its middle.
void WidenForColumns(QFileDialog* dialog, QTreeView* view) {
    if (!dialog->isVisible()) return;
    QHeaderView* header = view->header();
    int wanted = 0;
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column))
            wanted += std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column),
                               header->sectionSizeHint(column));
    const int missing = wanted - view->viewport()->width();
    if (missing <= 0) return;
    const QRect area = dialog->screen()->availableGeometry();
    const int room = area.width() - (dialog->frameGeometry().width() - dialog->width());
    if (dialog->width() + missing > room) header->setSectionResizeMode(0, QHeaderView::Stretch);
    dialog->resize(std::min(dialog->width() + missing, room), dialog->height());
    if (dialog->frameGeometry().right() > area.right())
        dialog->move(std::max(area.left(), area.right() + 1 - dialog->frameGeometry().width()), dialog->y());
}

// Every column of the detail view as wide as its entries; the dialog grows for them once it is
// shown and again once its folder is listed. A name too long for the screen is shortened in its
// middle, so its start and its end (the date or number that tells names alike apart, and the
// extension) stay in sight.
void FitColumnsToEntries(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model) return;
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setItemDelegate(new WholeNameTipDelegate(view));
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
