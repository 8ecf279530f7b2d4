#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// While it lives, the program's visible stay-on-top windows are ordinary windows, so a message
// box is not hidden behind them; they stay on top again when it ends. The windows stay shown
// throughout: where they stand and what they show does not change.
class TStayOnTopSuspension {
public:
    TStayOnTopSuspension();
    ~TStayOnTopSuspension();
    TStayOnTopSuspension(const TStayOnTopSuspension&) = delete;
    TStayOnTopSuspension& operator=(const TStayOnTopSuspension&) = delete;

private:
    QList<QPointer<QWidget>> m_windows;
};
