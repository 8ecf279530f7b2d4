/*
 * Sizes and places top-level windows inside their screen's available area, and uses the primary
 * screen when a window has no screen yet. Each function works on frame geometry, so the title bar
 * and borders stay on screen too, and clamps positions through Within.
 */
#include "platform/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace platform::ui {

namespace {

// The start of a span of length within [low, high], or low when it does not fit.
int Within(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length + 1)); }

// A title bar and borders as desktops draw them, for a window whose frame is not known yet.
constexpr int kTitleBarAllowance = 32;
constexpr int kBorderAllowance = 4;

const QScreen* ScreenOf(const QWidget* window) {
    const QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

void SizeForScreen(QWidget* window) {
    const QScreen* screen = ScreenOf(window);
    if (!screen) return;
    QSize frame = window->frameGeometry().size() - window->size();
    // A frame the same size as the window means it is not decorated yet, so estimated borders are
    // used: 8 wide and 36 high.
    if (frame.isNull()) frame = QSize(2 * kBorderAllowance, kTitleBarAllowance + kBorderAllowance);
    const QSize room = screen->availableGeometry().size() - frame;
    // The hint is cut to the room left beside the frame but never below the minimum hint, which
    // wins on a small screen.
    window->resize(window->sizeHint().boundedTo(room).expandedTo(window->minimumSizeHint()));
}

void CentreWindow(QWidget* window, const QWidget* over) {
    const QScreen* screen = ScreenOf(over ? over : window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(over ? over->frameGeometry().center() : area.center());
    // Keeps the frame inside the area: with an area from 0 to 1919 and a frame 600 wide starting
    // at 1500, left becomes 1919 - 600 + 1 = 1320.
    window->move(Within(frame.left(), frame.width(), area.left(), area.right()),
                 Within(frame.top(), frame.height(), area.top(), area.bottom()));
}

void PlaceBeside(QWidget* window, const QWidget* beside) {
    const QScreen* screen = ScreenOf(beside);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect other = beside->frameGeometry();
    const QRect frame = window->frameGeometry();
    const int roomRight = area.right() - other.right();
    const int roomLeft = other.left() - area.left();
    int left = 0;
    // Right of the other window if the frame fits there, else left of it, else against the screen
    // edge on the roomier side, overlapping it.
    if (roomRight >= frame.width()) left = other.right() + 1;
    else if (roomLeft >= frame.width()) left = other.left() - frame.width();
    else left = roomRight > roomLeft ? area.right() + 1 - frame.width() : area.left();
    // The top lines up with the other window's top, moved up where the frame would pass the area's
    // bottom.
    window->move(Within(left, frame.width(), area.left(), area.right()),
                 Within(other.top(), frame.height(), area.top(), area.bottom()));
}

}  // namespace platform::ui
