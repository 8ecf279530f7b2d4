#include "sftpserver/SingleInstanceCheck.h"

#include "platform/ui/MessageBox.h"

namespace qvsftp {

std::unique_ptr<platform::os::SingleInstanceLock> ClaimSingleInstance() {
    auto lock = std::make_unique<platform::os::SingleInstanceLock>(kSingleInstanceName);
    if (lock->State() != platform::os::SingleInstanceLock::TState::AlreadyHeld) return lock;
    platform::ui::ShowInformation(
        QStringLiteral("The QV SFTP Server is already running\r\n(see the Icon in the Windows Task Tray)"));
    return nullptr;
}

}  // namespace qvsftp
