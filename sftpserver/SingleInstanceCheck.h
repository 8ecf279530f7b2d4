#pragma once

#include "platform/os/SingleInstance.h"

#include <memory>

namespace qvsftp {

// The name under which a running copy of the server holds its single-instance lock.
inline const QString kSingleInstanceName = QStringLiteral("MY_APPLICATION_IS_RUNNING");

// Takes the single-instance lock for the program's whole life. When another copy holds it,
// tells the user and returns nothing; the caller then ends. When no lock can be set up at all,
// the program carries on as the only copy.
std::unique_ptr<platform::os::SingleInstanceLock> ClaimSingleInstance();

}  // namespace qvsftp
