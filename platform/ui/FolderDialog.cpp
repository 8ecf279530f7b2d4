/*
 * Builds the folder picker as a tree of the file system that is read lazily: the constructor adds
 * one root item, and each item reads its subfolders from disk only the first time it is expanded
 * or searched. The constructor then walks the tree down to the start folder, expanding each step,
 * and selects the deepest folder that exists. Moving the selection copies its native path into the
 * optional name field. Every change of the selection or of the typed text recomputes the chosen
 * folder, and OK is enabled only while that folder is non-empty.
 */
#include "platform/ui/FolderDialog.h"

#include "platform/ui/Named.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace platform::ui {

namespace {

// Each item keeps its absolute path with forward slashes in this role, while its shown text is
// only its last name.
constexpr int kPathRole = Qt::UserRole;
// Set once an item's subfolders have been read: the tree reads a folder when it is opened.
constexpr int kFilledRole = Qt::UserRole + 1;

// A null item, as when nothing is current, yields an empty path, which SelectedFolder treats as no
// choice.
QString PathOf(const QTreeWidgetItem* item) { return item ? item->data(0, kPathRole).toString() : QString(); }

}  // namespace

FolderDialog::FolderDialog(const QString& caption, const QString& startFolder, bool nameField, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FolderDialog"));
    setWindowTitle(caption);
    m_tree = Named(new QTreeWidget(this), "FolderTree");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    m_buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "FolderButtons");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    if (nameField) {
        m_name = Named(new QLineEdit(this), "FolderName");
        layout->addWidget(m_name);
        connect(m_name, &QLineEdit::textChanged, this, &FolderDialog::UpdateOkButton);
    }
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &FolderDialog::FillChildren);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (m_name && item) m_name->setText(QDir::toNativeSeparators(PathOf(item)));
        UpdateOkButton();
    });

    // SelectFolder starts its walk from topLevelItem(0), so this root item must exist before it
    // runs.
    AddFolderItem(nullptr, QDir::rootPath(), QDir::toNativeSeparators(QDir::rootPath()));
    SelectFolder(startFolder);
    // Set after SelectFolder, whose selection change has already written the tree item's native
    // path here; startFolder replaces it as given, even where only a parent of it exists.
    if (m_name) m_name->setText(startFolder);
    // Called once directly, since neither signal fires when the text and the selection end as they
    // began, as with an empty startFolder.
    UpdateOkButton();
    resize(420, 460);
}

QTreeWidgetItem* FolderDialog::AddFolderItem(QTreeWidgetItem* parent, const QString& path, const QString& name) {
    auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(m_tree, {name});
    item->setData(0, kPathRole, path);
    // ShowIndicator lets a folder be expanded before its subfolders are read; FillChildren drops
    // the indicator once the folder turns out to have none.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void FolderDialog::FillChildren(QTreeWidgetItem* item) {
    // The flag is set before reading, so each folder is listed once; a later expansion or search
    // shows the list as first read.
    if (item->data(0, kFilledRole).toBool()) return;
    item->setData(0, kFilledRole, true);
    const QDir folder(PathOf(item));
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        AddFolderItem(item, folder.filePath(name), name);
    if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* FolderDialog::ChildNamed(QTreeWidgetItem* item, const QString& name) {
    FillChildren(item);
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->text(0) == name) return item->child(i);
    // A hidden folder is not listed, but can still be the start.
    const QString path = QDir(PathOf(item)).filePath(name);
    // Null when the name is no folder, which ends SelectFolder's walk at the parent.
    return QFileInfo(path).isDir() ? AddFolderItem(item, path, name) : nullptr;
}

// Opens the tree down to the deepest existing folder on the way to folder and selects it.
void FolderDialog::SelectFolder(const QString& folder) {
    if (folder.isEmpty()) return;
    QTreeWidgetItem* item = m_tree->topLevelItem(0);
    // A relative folder is taken below the root and cleaned: where the root is "/",
    // "home/x/../docs" becomes "/home/docs" and splits into "home" and "docs".
    const QString absolute = QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(QDir::fromNativeSeparators(folder)));
    for (const QString& name : absolute.split(u'/', Qt::SkipEmptyParts)) {
        QTreeWidgetItem* child = ChildNamed(item, name);
        if (!child) break;
        // Only the parents of a found child are expanded, so the selected folder itself stays
        // closed.
        item->setExpanded(true);
        item = child;
    }
    // The last folder reached is selected even when the walk stopped early; when nothing matched,
    // it is the root.
    m_tree->setCurrentItem(item);
}

// The selected folder stands in the middle of the tree, with the folders around it in view.
void FolderDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QTreeWidgetItem* item = m_tree->currentItem()) m_tree->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

QString FolderDialog::SelectedFolder() const {
    const QString selected = PathOf(m_tree->currentItem());
    // Without a name field the tree's selection is the answer, empty when nothing is selected.
    if (!m_name) return QDir::toNativeSeparators(selected);
    const QString typed = QDir::fromNativeSeparators(m_name->text().trimmed());
    // An empty or blank field means no choice, whatever the tree shows, so OK stays disabled.
    if (typed.isEmpty()) return {};
    const QDir base(selected.isEmpty() ? QDir::rootPath() : selected);
    // A relative name goes below the selected folder, and an absolute one stands alone: with
    // "/home" selected, "new/x" gives "/home/new/x", while "/tmp" stays "/tmp".
    return QDir::toNativeSeparators(QDir::cleanPath(base.absoluteFilePath(typed)));
}

void FolderDialog::UpdateOkButton() { m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!SelectedFolder().isEmpty()); }

}  // namespace platform::ui
