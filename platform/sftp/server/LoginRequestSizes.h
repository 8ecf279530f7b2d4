#pragma once

#include <cstddef>
#include <libssh/callbacks.h>
#include <optional>
#include <vector>

namespace platform::sftp {

// libssh hands the user name and password of a login request over as C strings, so a NUL
// byte inside either would cut it short unseen. While an object of this class lives, it
// records the size of every login request libssh reads on the calling thread (libssh reports
// each packet it reads in its thread-local log), so that a password request can be checked to
// hold exactly the texts libssh passed on. It takes over the thread's libssh logging and
// gives it back when destroyed.
class LoginRequestSizes {
public:
    LoginRequestSizes();
    ~LoginRequestSizes();
    LoginRequestSizes(const LoginRequestSizes&) = delete;
    LoginRequestSizes& operator=(const LoginRequestSizes&) = delete;

    // The size of the one login request read since the last call; nullopt when none or more
    // than one was read (the sizes cannot then be told apart).
    std::optional<std::size_t> TakeRequestSize();

    // The size of a password request with the service "ssh-connection" and these texts.
    static std::size_t PasswordRequestSize(std::size_t userLength, std::size_t passwordLength);

private:
    static void OnLog(int priority, const char* function, const char* text, void* self);

    std::vector<std::size_t> m_sizes;
    int m_oldLevel;
    ssh_logging_callback m_oldCallback;
    void* m_oldUserData;
};

}  // namespace platform::sftp
