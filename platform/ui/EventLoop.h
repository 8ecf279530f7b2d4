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

// Waits ms milliseconds without processing window messages. Tests install a recorder.
void Pause(int ms);
using PauseHook = std::function<void(int)>;
void SetPauseHook(PauseHook hook);

}  // namespace platform::ui
