#pragma once

#include <QString>

namespace platform::os {

// The path of a file that lives as long as the user's log-on session, like a named object of
// the session's name space: fileName in the user's runtime folder.
QString SessionFilePath(const QString& fileName);

// A named lock that one process of the user's session holds at a time. The system releases it
// when the holding process ends, also when it crashes or is killed, so a new start always
// succeeds once the old copy is gone. The lock is not passed on to child processes.
class SingleInstanceLock {
public:
    enum class TState {
        Acquired,     // this process holds the lock until the object is destroyed
        AlreadyHeld,  // another process holds it
        Unavailable,  // the lock could not be set up; nobody holds it on our behalf
    };

    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    TState State() const { return m_state; }

private:
    int m_fd = -1;
    TState m_state = TState::Unavailable;
};

}  // namespace platform::os
