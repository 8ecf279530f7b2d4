#pragma once

#include <QWidget>

namespace platform::ui {

// Moves window so that its centre is over the centre of over (a shown window) or, without one,
// of the screen; kept whole on that screen's free area as far as it fits there.
void CentreWindow(QWidget* window, const QWidget* over = nullptr);

// Moves window beside the shown window beside, top edges level: to its right where the screen's
// free area has room for it there, else to its left; where neither side has room, flush with
// the screen's edge on the roomier side (the left one when both are alike, which keeps a
// dialog's buttons at its bottom right in sight), so that it covers as little as it can.
void PlaceBeside(QWidget* window, const QWidget* beside);

// Gives window the size it asks for (its size hint) as far as its screen's free area has room
// for it with its title bar and borders, and never less than its minimum size. For a window
// about to be shown, whose frame the window system has not drawn yet, a usual title bar and
// border are allowed for.
void SizeForScreen(QWidget* window);

}  // namespace platform::ui
