#pragma once

#include "platform/sftp/wire/SftpProtocol.h"

#include <QString>
#include <cstdint>

namespace platform::sftp {

// Parameters of the server's events. Fields the handler may answer are marked "answer"; the
// server reads them when the handler returns.

struct ConnectionRequestEvent {
    QString Address;  // the client's IP address (IPv4 in dotted form)
    int Port = 0;     // the client's port
    bool Accept = true;  // answer: false closes the connection at once
};

struct ConnectedEvent {
    int ConnectionId = 0;
    int StatusCode = 0;  // 0: connected
    QString Description;
};

struct SSHUserAuthRequestEvent {
    int ConnectionId = 0;
    QString User;
    QString Service;     // "ssh-connection"
    QString AuthMethod;  // "password" or "publickey"
    QString AuthParam;   // the password, or the public key in base64 for "publickey"
    bool Accept = false;          // answer: let the client in
    bool PartialSuccess = false;  // answer: this method succeeded, another one is still needed
    QString AvailableMethods;     // answer: methods the client may try next (comma-separated)
    QString HomeDir;              // answer: the client's start folder below the root ("/" by default)
    QString KeyAlgorithm;         // key type of a "publickey" attempt, e.g. "ssh-ed25519"
};

// Flags of FileOpenEvent, bit by bit. A download open is Read (1); an upload open is
// Write | Create | Truncate (42).
enum FileOpenFlag : int {
    FileOpenRead = 0x01,
    FileOpenWrite = 0x02,
    FileOpenAppend = 0x04,
    FileOpenCreate = 0x08,
    FileOpenExclusive = 0x10,
    FileOpenTruncate = 0x20,
};

// FileType values (as in the SFTP attribute types).
enum FileTypeValue : int {
    FileTypeRegular = 1,
    FileTypeDirectory = 2,
    FileTypeSymlink = 3,
    FileTypeUnknown = 5,
};

// Status codes of the SFTP protocol, used in StatusCode fields.
using wire::SftpStatus;
using enum wire::SftpStatus;

// Fired twice for every file open: before the server opens the file (BeforeExec true; a
// handler may refuse the open by setting StatusCode to a non-zero status) and after it
// (BeforeExec false; StatusCode is the outcome, Handle the client's handle on success).
// The attribute fields carry what the client sent with its open request.
struct FileOpenEvent {
    int ConnectionId = 0;
    QString User;
    QString Path;  // the client's path, absolute below the root, e.g. "/Tallyfox/a.txt"
    int DesiredAccess = 0;  // 0x01 read, 0x02 write, 0x04 append
    int Flags = 0;          // FileOpenFlag bits
    int FileType = FileTypeRegular;
    std::int64_t FileSize = 0;
    QString FileOwner;
    QString FileGroup;
    int FilePermissions = 0;
    std::int64_t FileATime = 0;
    std::int64_t FileCreateTime = 0;
    std::int64_t FileMTime = 0;
    int FileAttribBits = 0;
    int FileAttribBitsValid = 0;
    QString OtherAttributes;
    QString Handle;
    bool BeforeExec = true;
    int StatusCode = 0;  // answer before execution: non-zero refuses the open
};

// Fired after the server has closed a file the client had opened with FileOpen.
// StatusCode is the outcome of the close (non-zero when an upload could not be completed).
struct FileCloseEvent {
    int ConnectionId = 0;
    QString User;
    QString Path;
    QString Handle;
    int StatusCode = 0;
};

// Fired twice for every file removal, like FileOpenEvent.
struct FileRemoveEvent {
    int ConnectionId = 0;
    QString User;
    QString Path;
    bool BeforeExec = true;
    int StatusCode = 0;  // answer before execution: non-zero refuses the removal
};

struct ErrorEvent {
    int ConnectionId = 0;
    int ErrorCode = 0;
    QString Description;
};

struct DisconnectedEvent {
    int ConnectionId = 0;
    int StatusCode = 0;  // 0: the client closed the connection normally
    QString Description;
};

struct SSHStatusEvent {
    int ConnectionId = 0;
    QString Message;
};

}  // namespace platform::sftp
