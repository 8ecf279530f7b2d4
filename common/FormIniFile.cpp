/*
 * Implements the static settings accessors. Each call builds a fresh ini handle from the one
 * static data-folder scheme, then reads or writes one key in the scheme's section, with a default
 * for a missing key. The header's three key lists, expanded through the three definition macros
 * below, generate the fixed-default accessors. The import, export and label paths and the export
 * filename option are written out by hand, because their defaults are computed or their type is an
 * enumeration.
 */
#include "common/FormIniFile.h"

#include "platform/shell/Paths.h"

#include <QDir>

TFrmIniFile* FrmIniFile = nullptr;

namespace {

// A new handle on every call; no handle is kept between calls.
platform::ini::IniFile Settings() { return TFrmIniFile::Scheme().IniFile(); }
const QString& Section() { return TDataFolderScheme::kSection; }

}  // namespace

// A function-local static, built on the first call and thread-safe under C++11. Settings and
// Section therefore work before any global instance exists.
const TDataFolderScheme& TFrmIniFile::Scheme() {
    static const TDataFolderScheme scheme(QStringLiteral("Tallyfox"), QStringLiteral("Tallyfox.ini"));
    return scheme;
}

// The root of the system drive ("C:\" on Windows, "/" elsewhere).
QString TFrmIniFile::IniGetImportPath() {
    // The default is computed at each call: the root path with native separators, so "C:\" rather
    // than "C:/".
    return Settings().ReadString(Section(), QStringLiteral("ImportPath"), QDir::toNativeSeparators(QDir::rootPath()));
}
void TFrmIniFile::IniSetImportPath(const QString& ImportPath) {
    Settings().WriteString(Section(), QStringLiteral("ImportPath"), ImportPath);
}

QString TFrmIniFile::IniGetExportPath() {
    // The default follows the scheme's export directory, so a changed scheme changes the fallback
    // too.
    return Settings().ReadString(Section(), QStringLiteral("ExportPath"), GetExportDir());
}
void TFrmIniFile::IniSetExportPath(const QString& ExportPath) {
    Settings().WriteString(Section(), QStringLiteral("ExportPath"), ExportPath);
}

QString TFrmIniFile::IniGetLabelPath() {
    // The default ends with a separator, so a caller can append a file name directly.
    return Settings().ReadString(Section(), QStringLiteral("LabelPath"),
                                 platform::shell::ProgramFolder() + platform::shell::PathSeparator());
}
void TFrmIniFile::IniSetLabelPath(const QString& LabelPath) {
    Settings().WriteString(Section(), QStringLiteral("LabelPath"), LabelPath);
}

TExportFileOption TFrmIniFile::IniGetExportFilenameOption() {
    const int stored = Settings().ReadInteger(Section(), QStringLiteral("ExportFilenameOption"), tefoMultiple);
    // Keeps only the low 8 bits of the stored integer, so a stored 257 reads back as 1. A missing
    // key yields tefoMultiple.
    return static_cast<TExportFileOption>(stored & 0xFF);
}
void TFrmIniFile::IniSetExportFilenameOption(TExportFileOption ExportFilenameOption) {
    Settings().WriteInteger(Section(), QStringLiteral("ExportFilenameOption"), ExportFilenameOption);
}

// #Key becomes both the ini key and the accessor suffix. For example, X(ImportFilename,
// "Items.csv") yields IniGetImportFilename, which reads key "ImportFilename" with default
// "Items.csv".
#define TALLYFOX_DEFINE_STRING(Key, Default)                                                        \
    QString TFrmIniFile::IniGet##Key() {                                                           \
        return Settings().ReadString(Section(), QStringLiteral(#Key), QStringLiteral(Default));    \
    }                                                                                              \
    void TFrmIniFile::IniSet##Key(const QString& Key) {                                            \
        Settings().WriteString(Section(), QStringLiteral(#Key), Key);                              \
    }
#define TALLYFOX_DEFINE_BOOL(Key, Default)                                                          \
    bool TFrmIniFile::IniGet##Key() { return Settings().ReadBool(Section(), QStringLiteral(#Key), Default); } \
    void TFrmIniFile::IniSet##Key(bool Key) { Settings().WriteBool(Section(), QStringLiteral(#Key), Key); }
#define TALLYFOX_DEFINE_INTEGER(Key, Default)                                                       \
    int TFrmIniFile::IniGet##Key() { return Settings().ReadInteger(Section(), QStringLiteral(#Key), Default); } \
    void TFrmIniFile::IniSet##Key(int Key) { Settings().WriteInteger(Section(), QStringLiteral(#Key), Key); }

// Each list is expanded once, so a key added to a header list gets both of its definitions here
// with no other change.
TALLYFOX_STRING_KEYS(TALLYFOX_DEFINE_STRING)
TALLYFOX_BOOL_KEYS(TALLYFOX_DEFINE_BOOL)
TALLYFOX_INTEGER_KEYS(TALLYFOX_DEFINE_INTEGER)
