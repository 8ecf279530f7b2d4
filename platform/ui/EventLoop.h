#pragma once

#include <functional>

namespace platform::ui {

// Lets pending window messages be processed (input, painting, timers).
void PumpEvents();

// Like PumpEvents, but at most once per interval: loops over many records call it on every
// record and pay for the window only a few times a second.
class ThrottledPump {
public:
    explicit ThrottledPump(int intervalMs = 50);
    void operator()();

private:
    int m_intervalMs;
    long long m_lastMs = -1;
};

// Brings every shown window on the screen up to date: the window system has carried out what it
// was asked (a window hidden, say), and each window is painted whole as it is now. Without a
// compositor a window uncovered by another one would otherwise show what stood over it until
// the program next processes window messages.
void PaintWindowsNow();

// Waits ms milliseconds without processing window messages; every window shows its own last
// state throughout (PaintWindowsNow). Tests install a hook in place of the wait.
void Pause(int ms);
using PauseHook = std::function<void(int)>;
void SetPauseHook(PauseHook hook);

}  // namespace platform::ui
