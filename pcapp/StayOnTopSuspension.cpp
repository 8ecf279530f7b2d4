#include "pcapp/StayOnTopSuspension.h"

#include <QApplication>
#include <QWindow>

namespace {

// Changes the flag on the shown window itself. QWidget::setWindowFlag would hide the window and
// need it shown again, and that showing would reset what the window shows and where it stands.
void SetStayOnTop(QWidget* window, bool onTop) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle()) handle->setFlags(flags);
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
