/*
 * Each function returns an empty string when a window or control passes its check, and otherwise a
 * readable reason that a test can use as its failure message. The geometry checks compare Qt
 * rectangles with the screen's available area, with a screen size plus an assumed frame, or with
 * the window's own edges. ReachableText instead sends a tool-tip event to learn what an elided
 * label lets a person read.
 */
#include "tests/support/WindowChecks.h"

#include "platform/ui/ElidedLabel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>

namespace tests {

namespace {

// The farthest a control in a corner stands from the window's edges: margins of nested layouts.
constexpr int kCornerDistance = 30;

// A desktop's title bar and window borders.
constexpr int kTitleBar = 32;
// Added on the left, right and bottom; the title bar replaces it at the top.
constexpr int kBorder = 4;

}  // namespace

QString OffScreen(const QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame)) return {};
    return QStringLiteral("window %1,%2 %3x%4 outside the screen's %5x%6")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.width())
        .arg(area.height());
}

QString TooLargeFor(const QWidget* window, QSize screen) {
    // For example, an 800x600 window becomes 808x640 once framed, so it fails on an 800x600 screen
    // in both directions.
    const QSize framed = window->size() + QSize(2 * kBorder, kTitleBar + kBorder);
    if (framed.width() <= screen.width() && framed.height() <= screen.height()) return {};
    return QStringLiteral("%1x%2 with its title bar and borders does not fit a %3x%4 screen")
        .arg(framed.width())
        .arg(framed.height())
        .arg(screen.width())
        .arg(screen.height());
}

QString NotInCorner(const QWidget* control, Qt::Corner corner) {
    const QWidget* window = control->window();
    const QRect box(control->mapTo(window, QPoint(0, 0)), control->size());
    if (!control->isVisible() || !window->rect().contains(box))
        return QStringLiteral("%1 is not shown whole inside its window").arg(control->objectName());
    // QRect::right() is left + width - 1, so width - 1 - right() is the gap. For example, a
    // control ending at x 389 in a 400-wide window stands 10 px from the side.
    const int fromSide = corner == Qt::BottomLeftCorner ? box.left() : window->width() - 1 - box.right();
    const int fromBottom = window->height() - 1 - box.bottom();
    if (fromSide <= kCornerDistance && fromBottom <= kCornerDistance) return {};
    return QStringLiteral("%1 stands %2 px from the side and %3 px from the bottom of its window")
        .arg(control->objectName())
        .arg(fromSide)
        .arg(fromBottom);
}

QString ReachableText(platform::ui::ElidedLabel* label) {
    if (label->ShownText() == label->text()) return label->text();
    const QPoint inside = label->rect().center();
    // sendEvent delivers the ToolTip event at once to the label's own handler. The tip is read if
    // it appears, then hidden so it cannot leak into a later check. No visible tip gives an empty
    // string.
    QHelpEvent help(QEvent::ToolTip, inside, label->mapToGlobal(inside));
    QApplication::sendEvent(label, &help);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return tip;
}

}  // namespace tests
