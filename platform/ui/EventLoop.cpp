/*
 * Pumps and pauses the GUI thread. PumpEvents processes pending events, and ThrottledPump gates it
 * on one monotonic clock shared by every instance. Pause first repaints each visible top-level
 * window, then calls the installed test hook or, when there is none, sleeps the thread without
 * processing events.
 */
#include "platform/ui/EventLoop.h"

#include <QApplication>
#include <QWidget>
#include <QElapsedTimer>
#include <QThread>

namespace platform::ui {

namespace {

PauseHook& Hook() {
    static PauseHook hook;
    return hook;
}

long long NowMs() {
    // Started on first use; only the differences between readings matter.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

void PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

ThrottledPump::ThrottledPump(int intervalMs) : m_intervalMs(intervalMs) {}

void ThrottledPump::operator()() {
    const long long now = NowMs();
    // The initial -1 makes the first call always pump. With a 50 ms interval, calls at 0, 30 and
    // 60 ms pump at 0 and 60.
    if (m_lastMs >= 0 && now - m_lastMs < m_intervalMs) return;
    m_lastMs = now;
    PumpEvents();
}

void SetPauseHook(PauseHook hook) { Hook() = std::move(hook); }

void PaintWindowsNow() {
    QGuiApplication::sync();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->repaint();
    // The second sync pushes the paints to the screen before the caller waits.
    QGuiApplication::sync();
}

void Pause(int ms) {
    PaintWindowsNow();
    if (Hook()) {
        Hook()(ms);
        return;
    }
    QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace platform::ui
