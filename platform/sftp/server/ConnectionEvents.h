#pragma once

#include "platform/sftp/server/SftpServerEvents.h"

namespace platform::sftp {

// Where a session sends its events; the server passes them to the program on the main
// thread and returns once the program's handler has answered.
class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;
    virtual void ConnectionRequest(ConnectionRequestEvent& e) = 0;
    virtual void Connected(ConnectedEvent& e) = 0;
    virtual void UserAuthRequest(SSHUserAuthRequestEvent& e) = 0;
    virtual void FileOpen(FileOpenEvent& e) = 0;
    virtual void FileClose(FileCloseEvent& e) = 0;
    virtual void FileRemove(FileRemoveEvent& e) = 0;
    virtual void Error(ErrorEvent& e) = 0;
    virtual void Disconnected(DisconnectedEvent& e) = 0;
    virtual void Status(SSHStatusEvent& e) = 0;
};

}  // namespace platform::sftp
