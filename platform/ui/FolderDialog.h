#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::ui {

// A dialog that picks a folder from a tree of the file system's folders. It shows folders
// only and has no button that makes one. With a name field, the user may also type a folder,
// one that does not exist too (what happens to such a folder is the caller's concern); without
// it, only a folder of the tree can be chosen.
class FolderDialog : public QDialog {
    Q_OBJECT

public:
    FolderDialog(const QString& caption, const QString& startFolder, bool nameField, QWidget* parent = nullptr);

    // The chosen folder: the one typed in the name field (a relative name taken below the
    // folder selected in the tree), or the one selected in the tree; empty when there is none.
    QString SelectedFolder() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* parent, const QString& path, const QString& name);
    void FillChildren(QTreeWidgetItem* item);
    QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const QString& name);
    void SelectFolder(const QString& folder);
    void UpdateOkButton();

    QTreeWidget* m_tree;
    QLineEdit* m_name = nullptr;
    QDialogButtonBox* m_buttons;
};

}  // namespace platform::ui
