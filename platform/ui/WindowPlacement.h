#pragma once

#include <QWidget>

namespace platform::ui {

// Moves window so that its centre is over the centre of over (a shown window) or, without one,
// of the screen; kept whole on that screen's free area as far as it fits there.
void CentreWindow(QWidget* window, const QWidget* over = nullptr);

}  // namespace platform::ui
