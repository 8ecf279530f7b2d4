#pragma once

#include "platform/base/Exception.h"

#include <QString>

namespace platform::sftp {

// A failure of the SFTP server component: its message says what failed; Code() is an errno
// value or one of the codes below.
class SftpServerError : public platform::Exception {
public:
    enum : int {
        CodeInvalidSetting = 1000,
        CodeStoreMissing = 1001,
        CodeStorePassword = 1002,
        CodeNoCertificate = 1003,
        CodeUnsupportedKey = 1004,
        CodeNoAlgorithm = 1005,
    };
    SftpServerError(QString message, int code) : Exception(std::move(message)), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

}  // namespace platform::sftp
