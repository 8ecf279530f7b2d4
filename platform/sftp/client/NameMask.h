#pragma once

#include <QString>

namespace platform::sftp::client {

// True when name matches mask: "*" stands for any run of characters, "?" for one character,
// every other character for itself (case-sensitive). An empty mask matches every name.
bool MatchesMask(const QString& name, const QString& mask);

}  // namespace platform::sftp::client
