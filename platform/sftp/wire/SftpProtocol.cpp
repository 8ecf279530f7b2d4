/*
 * Maps each of the nine named status codes to its fixed English text.
 */
#include "platform/sftp/wire/SftpProtocol.h"

namespace platform::sftp::wire {

std::string_view StatusText(std::uint32_t code) {
    switch (code) {
    case SftpOk: return "Success";
    case SftpEof: return "End of file";
    case SftpNoSuchFile: return "No such file";
    case SftpPermissionDenied: return "Permission denied";
    case SftpFailure: return "Failure";
    case SftpBadMessage: return "Bad message";
    case SftpNoConnection: return "No connection";
    case SftpConnectionLost: return "Connection lost";
    case SftpOpUnsupported: return "Operation unsupported";
    // Any code outside 0 to 8, such as 9, lands here and gives an empty view.
    default: return {};
    }
}

}  // namespace platform::sftp::wire
