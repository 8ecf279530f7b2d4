#include "platform/sftp/server/SftpServer.h"

namespace platform::sftp {

class SftpServer::Impl {
public:
    int port = 22;
    QString root;
    int storeType = 99;
    QString store;
    QString storePassword;
    QString subject;
    QString authMethods = QStringLiteral("password,publickey");
    QString ciphers;
    QString compression = QStringLiteral("none");
    bool listening = false;
};

SftpServer::SftpServer(QObject* parent) : QObject(parent), m_impl(std::make_unique<Impl>()) {}
SftpServer::~SftpServer() { Shutdown(); }

void SftpServer::SetLocalPort(int port) { m_impl->port = port; }
int SftpServer::LocalPort() const { return m_impl->port; }
void SftpServer::SetRootDirectory(const QString& folder) { m_impl->root = folder; }
QString SftpServer::RootDirectory() const { return m_impl->root; }
void SftpServer::SetSSHCertStoreType(int type) { m_impl->storeType = type; }
int SftpServer::SSHCertStoreType() const { return m_impl->storeType; }
void SftpServer::SetSSHCertStore(const QString& file) { m_impl->store = file; }
QString SftpServer::SSHCertStore() const { return m_impl->store; }
void SftpServer::SetSSHCertStorePassword(const QString& password) { m_impl->storePassword = password; }
void SftpServer::SetSSHCertSubject(const QString& subject) { m_impl->subject = subject; }
QString SftpServer::SSHCertSubject() const { return m_impl->subject; }
void SftpServer::SetDefaultAuthMethods(const QString& methods) { m_impl->authMethods = methods; }
QString SftpServer::DefaultAuthMethods() const { return m_impl->authMethods; }
void SftpServer::SetSSHEncryptionAlgorithms(const QString& ciphers) { m_impl->ciphers = ciphers; }
QString SftpServer::SSHEncryptionAlgorithms() const { return m_impl->ciphers; }
void SftpServer::SetSSHCompressionAlgorithms(const QString& methods) { m_impl->compression = methods; }
QString SftpServer::SSHCompressionAlgorithms() const { return m_impl->compression; }
void SftpServer::SetListening(bool listening) {
    if (listening) throw SftpServerError(QStringLiteral("The SFTP server is not available yet"), SftpServerError::CodeInvalidSetting);
    m_impl->listening = false;
}
bool SftpServer::Listening() const { return m_impl->listening; }
void SftpServer::Shutdown() { m_impl->listening = false; }
int SftpServer::ConnectionCount() const { return 0; }

}  // namespace platform::sftp
