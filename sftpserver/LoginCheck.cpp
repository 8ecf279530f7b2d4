#include "sftpserver/LoginCheck.h"

#include "sftpserver/FormIniFile.h"

#include <QCryptographicHash>

namespace qvsftp {

namespace {

// Compares fixed-length digests, so neither the length nor the first difference shows in the
// time taken.
bool SameTextInConstantTime(const QString& given, const QString& expected) {
    const QByteArray a = QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype index = 0; index < a.size(); ++index)
        difference |= static_cast<unsigned char>(a[index] ^ b[index]);
    return difference == 0;
}

}  // namespace

bool IsServerLogin(const QString& user, const QString& password) {
    const bool userMatches = SameTextInConstantTime(user, TFrmIniFile::IniGetLoginUsername());
    const bool passwordMatches = SameTextInConstantTime(password, TFrmIniFile::IniGetLoginPassword());
    return userMatches && passwordMatches;
}

}  // namespace qvsftp
