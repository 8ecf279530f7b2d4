/*
 * Adapts an SSH channel to the stream an SFTP session reads and writes, turning libssh's results
 * into a byte count, 0 for a read that timed out, and -1 for a stream that has ended.
 */
#include "platform/sftp/client/SftpStream.h"

namespace platform::sftp::client {

bool ChannelStream::Write(std::string_view data) {
    return ssh_channel_write(m_channel, data.data(), std::uint32_t(data.size())) == int(data.size());
}

int ChannelStream::Read(char* buffer, std::uint32_t size, int timeoutMs) {
    const int n = ssh_channel_read_timeout(m_channel, buffer, size, 0, timeoutMs);
    if (n > 0) return n;
    // Newer libssh reports a read that timed out as SSH_AGAIN, older as 0.
    if (n == SSH_AGAIN) return 0;
    // Reaching here means no data came: an error, end of file or a closed channel ends the stream,
    // otherwise the wait simply ran out.
    if (n < 0 || ssh_channel_is_eof(m_channel) || !ssh_channel_is_open(m_channel)) return -1;
    return 0;
}

QString ChannelStream::Error() const {
    return QString::fromUtf8(ssh_get_error(ssh_channel_get_session(m_channel)));
}

}  // namespace platform::sftp::client
