#pragma once

#include <QLabel>

namespace platform::ui {

// A one-line label for a text of any length, such as a folder path. Its size does not follow its
// text: it asks for room for a set number of characters and makes do with little. A text longer
// than its width is shortened in the middle with "…", and its tool tip then shows the whole
// text; text() is always the whole text. So a window that shows such a label keeps its size,
// whatever the text, and never grows off the screen for it.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(int preferredCharacters, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as it is drawn in the label's present width.
    QString ShownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
    QSize SizeFor(int characters) const;

    int m_preferredCharacters;
};

}  // namespace platform::ui
