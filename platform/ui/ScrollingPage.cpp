#include "platform/ui/ScrollingPage.h"

#include <QScrollBar>
#include <algorithm>

namespace platform::ui {

ScrollingPage::ScrollingPage(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(page);
}

QSize ScrollingPage::sizeHint() const {
    // QScrollArea caps its wish at a few dozen lines of text; the page's own size is wanted here.
    return widget()->sizeHint() + QSize(2 * frameWidth() + verticalScrollBar()->sizeHint().width(), 2 * frameWidth());
}

QSize ScrollingPage::minimumSizeHint() const {
    // As wide as the page needs (it never scrolls sideways), as low as a few lines.
    const QSize page = widget()->minimumSizeHint();
    return {page.width() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(),
            std::min(page.height(), 6 * fontMetrics().height())};
}

}  // namespace platform::ui
