#pragma once

#include <QString>
#include <QWidget>

namespace platform::ui {
class ElidedLabel;
}

// Checks of how a window lies on the screen, as a person sees it.
namespace tests {

// Why window does not lie whole on its screen's available area, or empty when it does.
QString OffScreen(const QWidget* window);

// Why window, at the size it has, would not lie whole on a screen of the given size once the
// window system has put its title bar and borders around it, or empty when it would.
QString TooLargeFor(const QWidget* window, QSize screen);

// Why control is not in the given bottom corner of its window (Qt::BottomLeftCorner or
// Qt::BottomRightCorner: no farther from that corner's two edges than a layout's margins), or
// empty when it is.
QString NotInCorner(const QWidget* control, Qt::Corner corner);

// The whole text a person can reach on a label that may show its text shortened: the text as
// drawn, or, when that is shortened, the label's tool tip.
QString ReachableText(platform::ui::ElidedLabel* label);

}  // namespace tests
