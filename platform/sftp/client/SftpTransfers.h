#pragma once

#include <QString>
#include <functional>

namespace platform::sftp::client {

class CallRunner;
class SftpSession;

// Worker-side file transfers with many requests in flight.
struct TransferJob {
    QString localFile;
    QString remotePath;  // absolute or relative to the server's start folder
    bool overwrite = false;
    std::function<void()> started;
    // Bytes done so far and the file's size (-1 when the server did not say).
    std::function<void(qint64 done, qint64 total)> progress;
    // A clean-up step after a failure that itself failed (reported, not thrown).
    std::function<void(int code, const QString& message)> cleanupFailed;
};

// Fetches remotePath into a temporary file beside localFile that replaces localFile only when
// the whole file has arrived.
void DownloadFile(SftpSession& session, CallRunner& runner, const TransferJob& job);

// Sends localFile to remotePath. A transfer that fails after the remote file was opened removes
// the remote file again, so no partial file stays under the name.
void UploadFile(SftpSession& session, CallRunner& runner, const TransferJob& job);

}  // namespace platform::sftp::client
