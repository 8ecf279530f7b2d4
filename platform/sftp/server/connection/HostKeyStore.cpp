#include "platform/sftp/server/connection/HostKeyStore.h"

#include "platform/sftp/server/base/SftpServerError.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace platform::sftp {

namespace {

struct Pkcs12Deleter {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct CertStackDeleter {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Stores written with older tools use RC2 and 3DES, which OpenSSL 3 keeps in its "legacy"
// provider; loading it keeps the default provider available too.
// They are unloaded again when the program ends.
void LoadLegacyProvider() {
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        OSSL_PROVIDER* fallback = OSSL_PROVIDER_try_load(nullptr, "default", 1);
        ~Providers() {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (fallback) OSSL_PROVIDER_unload(fallback);
        }
    };
    static Providers providers;
}

QString CommonName(X509_NAME* name) {
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString WholeSubject(X509_NAME* name) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

bool SubjectMatches(X509* cert, const QString& subject) {
    if (subject == QLatin1String("*")) return true;
    X509_NAME* name = X509_get_subject_name(cert);
    return CommonName(name) == subject || WholeSubject(name) == subject;
}

[[noreturn]] void Fail(const QString& message, int code) {
    ERR_clear_error();
    throw SftpServerError(message, code);
}

void AppendU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void AppendString(std::string& out, std::string_view s) {
    AppendU32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

// An Ed25519 key goes to libssh in OpenSSH's own private key format (unencrypted, in memory
// only), which every libssh release reads whole; releases before 0.11 read it from PEM only in part.
std::string OpenSshEd25519(EVP_PKEY* key) {
    unsigned char privateKey[32];
    unsigned char publicKey[32];
    std::size_t privateLength = sizeof privateKey;
    std::size_t publicLength = sizeof publicKey;
    if (EVP_PKEY_get_raw_private_key(key, privateKey, &privateLength) != 1 ||
        EVP_PKEY_get_raw_public_key(key, publicKey, &publicLength) != 1 || privateLength != 32 || publicLength != 32)
        return {};
    const std::string_view type = "ssh-ed25519";
    const std::string_view pub(reinterpret_cast<const char*>(publicKey), 32);
    std::string publicBlob;
    AppendString(publicBlob, type);
    AppendString(publicBlob, pub);
    std::string secret(reinterpret_cast<const char*>(privateKey), 32);
    secret.append(pub);
    std::string section;
    std::uint32_t check = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);
    AppendU32(section, check);
    AppendU32(section, check);
    AppendString(section, type);
    AppendString(section, pub);
    AppendString(section, secret);
    AppendString(section, "");
    for (char pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);
    std::string blob("openssh-key-v1", 15);
    AppendString(blob, "none");
    AppendString(blob, "none");
    AppendString(blob, "");
    AppendU32(blob, 1);
    AppendString(blob, publicBlob);
    AppendString(blob, section);
    OPENSSL_cleanse(privateKey, sizeof privateKey);
    OPENSSL_cleanse(secret.data(), secret.size());
    OPENSSL_cleanse(section.data(), section.size());

    std::string base64(4 * ((blob.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                       reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
    OPENSSL_cleanse(blob.data(), blob.size());
    base64.resize(static_cast<std::size_t>(length));
    std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (int i = 0; i < length; i += 70) pem += base64.substr(static_cast<std::size_t>(i), 70) + "\n";
    pem += "-----END OPENSSH PRIVATE KEY-----\n";
    OPENSSL_cleanse(base64.data(), base64.size());
    return pem;
}

std::string PemOf(EVP_PKEY* key) {
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519) return OpenSshEd25519(key);
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    char* pem = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &pem);
    return std::string(pem, static_cast<std::size_t>(length));
}

ssh_key ToSshKey(EVP_PKEY* key, const QString& storeFile) {
    std::string text = PemOf(key);
    if (text.empty())
        Fail(QStringLiteral("The host key in the certificate store %1 cannot be read").arg(storeFile),
             SftpServerError::CodeUnsupportedKey);
    ssh_key sshKey = nullptr;
    const int rc = ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &sshKey);
    OPENSSL_cleanse(text.data(), text.size());
    if (rc != SSH_OK || !sshKey)
        Fail(QStringLiteral("The host key in the certificate store %1 is of a type SSH cannot use").arg(storeFile),
             SftpServerError::CodeUnsupportedKey);
    return sshKey;
}

}  // namespace

ssh_key LoadHostKey(const QString& storeFile, const QString& password, const QString& subject) {
    LoadLegacyProvider();
    QFile file(storeFile);
    if (storeFile.isEmpty() || !QFileInfo(storeFile).isFile())
        Fail(QStringLiteral("Certificate store not found: %1").arg(storeFile), SftpServerError::CodeStoreMissing);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open the certificate store %1: %2").arg(storeFile, file.errorString()),
             SftpServerError::CodeStoreMissing);
    const QByteArray bytes = file.readAll();

    std::unique_ptr<BIO, BioDeleter> input(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    std::unique_ptr<PKCS12, Pkcs12Deleter> store(input ? d2i_PKCS12_bio(input.get(), nullptr) : nullptr);
    if (!store)
        Fail(QStringLiteral("The certificate store %1 is not a PKCS #12 file").arg(storeFile),
             SftpServerError::CodeStoreMissing);

    QByteArray secret = password.toUtf8();
    const char* pass = secret.constData();
    if (!PKCS12_verify_mac(store.get(), pass, static_cast<int>(secret.size()))) {
        if (!secret.isEmpty() || !PKCS12_verify_mac(store.get(), nullptr, 0))
            Fail(QStringLiteral("Wrong password for the certificate store %1").arg(storeFile),
                 SftpServerError::CodeStorePassword);
        pass = nullptr;
    }

    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    const int parsed = PKCS12_parse(store.get(), pass, &rawKey, &rawCert, &rawChain);
    OPENSSL_cleanse(secret.data(), static_cast<std::size_t>(secret.size()));
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(rawKey);
    std::unique_ptr<X509, CertDeleter> cert(rawCert);
    std::unique_ptr<STACK_OF(X509), CertStackDeleter> chain(rawChain);
    if (!parsed)
        Fail(QStringLiteral("The certificate store %1 cannot be read").arg(storeFile),
             SftpServerError::CodeStorePassword);
    if (!key || !cert || !SubjectMatches(cert.get(), subject))
        Fail(QStringLiteral("No certificate with the subject \"%1\" in the certificate store %2").arg(subject, storeFile),
             SftpServerError::CodeNoCertificate);
    return ToSshKey(key.get(), storeFile);
}

}  // namespace platform::sftp
