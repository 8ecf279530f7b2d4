#pragma once

#include "platform/ui/ChmFile.h"

#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

namespace platform::ui {

// Shows the pages of a compiled HTML Help file: its table of contents beside the page, whose
// links lead to the file's other pages, and Back and Forward through the pages shown.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Opens helpFile unless it is the file open already; false when it cannot be read.
    bool Load(const QString& helpFile);
    const ChmFile& File() const { return m_chm; }

    // Shows the page ("/options.html") and marks it in the table of contents.
    void ShowTopic(const QString& topic);
    // The page shown.
    QString Topic() const;
    QTextBrowser* Browser() const { return m_browser; }
    QTreeWidget* Contents() const { return m_contents; }
    QToolButton* BackButton() const { return m_back; }
    QToolButton* ForwardButton() const { return m_forward; }

    QSize sizeHint() const override { return {820, 600}; }

private:
    void FillContents();
    void MarkTopic(const QString& topic);

    ChmFile m_chm;
    QString m_helpFile;
    QTreeWidget* m_contents;
    QTextBrowser* m_browser;
    QToolButton* m_back;
    QToolButton* m_forward;
};

}  // namespace platform::ui
