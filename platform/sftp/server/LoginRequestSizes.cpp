#include "platform/sftp/server/LoginRequestSizes.h"

#include <cstdio>
#include <cstring>
#include <libssh/libssh.h>

namespace platform::sftp {

namespace {

constexpr int kUserAuthRequest = 50;  // SSH_MSG_USERAUTH_REQUEST

// libssh's line for each packet it has read: "packet: read type T [len=..,padding=..,comp=..,payload=P]",
// where P counts the message from its type byte on.
constexpr const char* kPacketRead = "packet: read type ";

}  // namespace

LoginRequestSizes::LoginRequestSizes()
    : m_oldLevel(ssh_get_log_level()), m_oldCallback(ssh_get_log_callback()), m_oldUserData(ssh_get_log_userdata()) {
    ssh_set_log_userdata(this);
    ssh_set_log_callback(&LoginRequestSizes::OnLog);
    ssh_set_log_level(SSH_LOG_PACKET);
}

LoginRequestSizes::~LoginRequestSizes() {
    ssh_set_log_level(m_oldLevel);
    ssh_set_log_callback(m_oldCallback);
    ssh_set_log_userdata(m_oldUserData);
}

void LoginRequestSizes::OnLog(int, const char*, const char* text, void* self) {
    const char* line = text ? std::strstr(text, kPacketRead) : nullptr;
    if (!line) return;
    int type = 0;
    unsigned long payload = 0;
    if (std::sscanf(line + std::strlen(kPacketRead), "%d [len=%*d,padding=%*d,comp=%*d,payload=%lu]", &type, &payload) == 2 &&
        type == kUserAuthRequest)
        static_cast<LoginRequestSizes*>(self)->m_sizes.push_back(payload);
}

std::optional<std::size_t> LoginRequestSizes::TakeRequestSize() {
    std::optional<std::size_t> size;
    if (m_sizes.size() == 1) size = m_sizes.front();
    m_sizes.clear();
    return size;
}

std::size_t LoginRequestSizes::PasswordRequestSize(std::size_t userLength, std::size_t passwordLength) {
    // type, user, "ssh-connection", "password", the change flag, password; strings with their
    // 32-bit length.
    return 1 + (4 + userLength) + (4 + std::strlen("ssh-connection")) + (4 + std::strlen("password")) + 1 +
           (4 + passwordLength);
}

}  // namespace platform::sftp
