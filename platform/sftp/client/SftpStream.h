#pragma once

#include <QString>
#include <cstdint>
#include <libssh/libssh.h>
#include <string_view>

namespace platform::sftp::client {

// The bytes an SftpSession exchanges with the server.
class SftpStream {
public:
    virtual ~SftpStream() = default;
    // Sends all of data; false when the connection is lost.
    virtual bool Write(std::string_view data) = 0;
    // Takes what has arrived, waiting up to timeoutMs: the number of bytes, 0 when none came
    // in that time, -1 when the stream has ended.
    virtual int Read(char* buffer, std::uint32_t size, int timeoutMs) = 0;
    // Why the stream ended.
    virtual QString Error() const = 0;
};

// The stream of an SSH channel running the "sftp" subsystem.
class ChannelStream final : public SftpStream {
public:
    explicit ChannelStream(ssh_channel channel) : m_channel(channel) {}
    bool Write(std::string_view data) override;
    int Read(char* buffer, std::uint32_t size, int timeoutMs) override;
    QString Error() const override;

private:
    ssh_channel m_channel;
};

}  // namespace platform::sftp::client
