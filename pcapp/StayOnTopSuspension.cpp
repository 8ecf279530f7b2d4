#include "pcapp/StayOnTopSuspension.h"

#include <QApplication>

namespace {

void SetStayOnTop(QWidget* window, bool onTop) {
    // Changing a window's flags hides it; show it again as it was.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) window->show();
}

}  // namespace

TStayOnTopSuspension::TStayOnTopSuspension() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            m_windows.append(window);
            SetStayOnTop(window, false);
        }
    }
}

TStayOnTopSuspension::~TStayOnTopSuspension() {
    for (const QPointer<QWidget>& window : m_windows)
        if (window) SetStayOnTop(window, true);
}
