#pragma once

#include "platform/os/SingleInstance.h"

#include <QObject>
#include <functional>
#include <memory>

namespace qvsftp {

// The name under which a running copy of the server holds its single-instance lock.
inline const QString kSingleInstanceName = QStringLiteral("MY_APPLICATION_IS_RUNNING");

// Takes the single-instance lock for the program's whole life. When another copy holds it, asks
// that copy to bring its window forward; when the copy keeps its window behind its tray icon (or
// does not answer), tells the user that the server is already running. Either way it returns
// nothing and the caller ends. When no lock can be set up at all, the program carries on as the
// only copy.
std::unique_ptr<platform::os::SingleInstanceLock> ClaimSingleInstance();

// Lets later starts of the program reach this copy, which holds the lock, for as long as owner
// lives. For each, bringForward is called; it brings the window forward and returns true, or
// returns false when the window stays behind the tray icon (the later start then says so).
void AnswerLaterStarts(QObject* owner, std::function<bool()> bringForward);

}  // namespace qvsftp
