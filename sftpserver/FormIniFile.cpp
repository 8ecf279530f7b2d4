/*
 * Implements the settings accessors. Each one gets the IniFile from the data-folder scheme, reads
 * or writes one key of the section, and returns its default when the key is missing. Only the
 * password takes two extra steps: on a write it is scrambled by TFrmEncrypt2 and then hex-encoded,
 * and on a read the same steps run in the reverse order.
 */
#include "sftpserver/FormIniFile.h"

#include "sftpserver/FormEncrypt2.h"

namespace qvsftp {

TFrmIniFile* FrmIniFile = nullptr;

namespace {

const QString kDefaultCertificateStorePassword = QStringLiteral("quillet");

// Scheme().IniFile() is called again for every accessor, so nothing is held between calls.
platform::ini::IniFile Settings() { return TFrmIniFile::Scheme().IniFile(); }
const QString& Section() { return TDataFolderScheme::kSection; }

// The scrambled password is mostly made of characters outside the ANSI code page, and may
// hold blanks, quotes or line breaks that an INI value cannot carry. The file therefore holds
// it as four hexadecimal digits per 16-bit code unit.
QString ToStoredForm(const QString& scrambled) {
    QString stored;
    stored.reserve(scrambled.size() * 4);
    // Each unit becomes four zero-padded upper-case hex digits, for example 0xA783 gives "A783"
    // and 0x41 gives "0041", so the stored length is always four times the scrambled length.
    for (const QChar unit : scrambled) stored += QStringLiteral("%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return stored;
}

// A value that is not in the stored form (edited by hand) is taken as the scrambled text itself.
QString FromStoredForm(const QString& stored) {
    // A length that is not a multiple of four cannot be the stored form; a five-character value,
    // for example, is returned unchanged.
    if (stored.size() % 4 != 0) return stored;
    QString scrambled;
    scrambled.reserve(stored.size() / 4);
    for (qsizetype index = 0; index < stored.size(); index += 4) {
        bool ok = false;
        const uint unit = stored.mid(index, 4).toUInt(&ok, 16);
        // A group that is not hex, such as "12G4", makes the whole value count as scrambled text.
        // Four hex digits never exceed 0xFFFF, so the cast to a code unit loses nothing.
        if (!ok) return stored;
        scrambled += QChar(static_cast<char16_t>(unit));
    }
    return scrambled;
}

}  // namespace

const TDataFolderScheme& TFrmIniFile::Scheme() {
    // The scheme is a function-local static, built on first use, so it is ready even before any
    // global instance exists.
    static const TDataFolderScheme scheme(QStringLiteral("QVSFTPServer"), QStringLiteral("QVSFTPServer.ini"));
    return scheme;
}

int TFrmIniFile::IniGetPortNumber() { return Settings().ReadInteger(Section(), QStringLiteral("PortNumber"), 22); }
void TFrmIniFile::IniSetPortNumber(int PortNumber) {
    Settings().WriteInteger(Section(), QStringLiteral("PortNumber"), PortNumber);
}

QString TFrmIniFile::IniGetPassword() {
    // The default is encoded just as a write would encode it, so a missing key goes through the
    // same decoding and returns the plain default.
    const QString scrambledDefault = ToStoredForm(TFrmEncrypt2::EnDeCrypt(kDefaultCertificateStorePassword));
    const QString stored = Settings().ReadString(Section(), QStringLiteral("Password"), scrambledDefault);
    return TFrmEncrypt2::EnDeCrypt(FromStoredForm(stored));
}
void TFrmIniFile::IniSetPassword(const QString& Password) {
    Settings().WriteString(Section(), QStringLiteral("Password"), ToStoredForm(TFrmEncrypt2::EnDeCrypt(Password)));
}

QString TFrmIniFile::IniGetRootDirectory() {
    // The default folder is worked out on every read, even when the key is present.
    return Settings().ReadString(Section(), QStringLiteral("RootDirectory"), GetIniFileDir());
}
void TFrmIniFile::IniSetRootDirectory(const QString& RootDirectory) {
    Settings().WriteString(Section(), QStringLiteral("RootDirectory"), RootDirectory);
}

bool TFrmIniFile::IniGetEnableWedgeScanner() {
    return Settings().ReadBool(Section(), QStringLiteral("EnableWedgeScanner"), false);
}
void TFrmIniFile::IniSetEnableWedgeScanner(bool EnableWedgeScanner) {
    Settings().WriteBool(Section(), QStringLiteral("EnableWedgeScanner"), EnableWedgeScanner);
}

int TFrmIniFile::IniGetSuffixOption() { return Settings().ReadInteger(Section(), QStringLiteral("SuffixOption"), 1); }
void TFrmIniFile::IniSetSuffixOption(int SuffixOption) {
    Settings().WriteInteger(Section(), QStringLiteral("SuffixOption"), SuffixOption);
}

bool TFrmIniFile::IniGetFormatForExcel() { return Settings().ReadBool(Section(), QStringLiteral("FormatForExcel"), false); }
void TFrmIniFile::IniSetFormatForExcel(bool FormatForExcel) {
    Settings().WriteBool(Section(), QStringLiteral("FormatForExcel"), FormatForExcel);
}

QString TFrmIniFile::IniGetLoginUsername() {
    return Settings().ReadString(Section(), QStringLiteral("LoginUsername"), QStringLiteral("Harborvision"));
}
void TFrmIniFile::IniSetLoginUsername(const QString& LoginUsername) {
    Settings().WriteString(Section(), QStringLiteral("LoginUsername"), LoginUsername);
}

QString TFrmIniFile::IniGetLoginPassword() {
    return Settings().ReadString(Section(), QStringLiteral("LoginPassword"), QStringLiteral("Hollowbright5816"));
}
void TFrmIniFile::IniSetLoginPassword(const QString& LoginPassword) {
    Settings().WriteString(Section(), QStringLiteral("LoginPassword"), LoginPassword);
}

}  // namespace qvsftp
