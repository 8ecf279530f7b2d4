#pragma once

#include <QString>

namespace qvsftp {

// True when user and password are exactly the server's one login (case-sensitive, whole
// texts, from the settings). Both texts are compared in a time that does not depend on where
// they differ, so the answer's timing tells a client nothing about the login.
bool IsServerLogin(const QString& user, const QString& password);

}  // namespace qvsftp
