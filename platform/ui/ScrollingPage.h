#pragma once

#include <QScrollArea>

namespace platform::ui {

// Holds a page of controls. It asks for the page's whole size, so its window opens as large as
// the page where the screen has room; made smaller (on a low screen) it scrolls the page instead
// of pushing the window's buttons off the screen.
class ScrollingPage : public QScrollArea {
public:
    ScrollingPage(QWidget* page, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

}  // namespace platform::ui
