#include "platform/os/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::os {

QString SessionFilePath(const QString& fileName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QLatin1Char('/') + fileName;
}

SingleInstanceLock::SingleInstanceLock(const QString& name) {
    const QByteArray path = QFile::encodeName(SessionFilePath(name + QStringLiteral(".lock")));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return;
    // flock belongs to the open file: the kernel drops it when the last descriptor closes,
    // which happens at the latest when the process ends.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = TState::Acquired;
        return;
    }
    m_state = errno == EWOULDBLOCK ? TState::AlreadyHeld : TState::Unavailable;
    ::close(m_fd);
    m_fd = -1;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace platform::os
