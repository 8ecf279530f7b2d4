/*
 * Declares the settings accessors with X-macros. Each key list is passed a macro that receives
 * (Key, Default); this header expands the lists into static declarations inside the class, and the
 * .cpp expands the same lists into definitions. A key therefore lives in exactly one place. The
 * data-folder queries forward to the single scheme object.
 */
#pragma once

#include "common/DataFolderScheme.h"
#include "common/FormDefines.h"

#include <QString>

// The keys of the PC program's settings file "Tallyfox.ini", section "GENERAL", with their
// types and fixed defaults. Each key has a getter IniGet<Key> and a setter IniSet<Key>.
// ExportPath and LabelPath have defaults worked out at each call and are written by hand.
#define TALLYFOX_STRING_KEYS(X)                      \
    X(ImportFilename, "Items.csv")                   \
    X(ExportFilename, "Export.csv")                  \
    X(UserFieldValue, "")                            \
    X(FTPServerAddr, "127.0.0.1")                    \
    X(FTPUsername, "Harborvision")                   \
    X(FTPPassword, "Hollowbright5816")               \
    X(FTPServerPath, "Tallyfox")                     \
    X(ReportPrinter, "Default")                      \
    X(LabelPrinter, "Default")                       \
    X(LabelFilename, "")                             \
    X(SchedulerTime, "00:00:00")

// Key must be a valid identifier, because it is pasted into function names and also stringised as
// the stored key name. Renaming a key therefore also changes the key read from existing settings
// files, and their old value is no longer found.
#define TALLYFOX_BOOL_KEYS(X)                        \
    X(OverwriteExportFile, false)                    \
    X(UseDoubleQuotes, false)                        \
    X(UseEqualsSign, false)                          \
    X(UseDoubleQuotesUserField, false)               \
    X(UseEqualsSignUserField, false)                 \
    X(WriteCountQtyToFile, true)                     \
    X(WritePriceToFile, false)                       \
    X(WriteDescToFile, false)                        \
    X(WriteSOHQtyToFile, false)                      \
    X(WriteUserFieldToFile, false)                   \
    X(MaximiseAllWindows, false)                     \
    X(PreviewBeforePrint, true)                      \
    X(EnableScheduler, false)                        \
    X(DisableSchedulerAfterRunningOnce, false)       \
    X(FormatForExcel, false)                         \
    X(EnableFTPDataTransfer, false)

// A name may appear in only one list, since the getters of two lists would share a name but differ
// in return type. Integer defaults are passed unchanged to ReadInteger.
#define TALLYFOX_INTEGER_KEYS(X)                     \
    X(ImportOption, 0)                               \
    X(BarcodePos, 1)                                 \
    X(CountQtyPos, 2)                                \
    X(PricePos, 0)                                   \
    X(DescPos, 0)                                    \
    X(SOHQtyPos, 0)                                  \
    X(UserFieldPos, 0)                               \
    X(FTPServerPort, 22)                             \
    X(FTPTimerSecs, 0)                               \
    X(SuffixOption, 1)

// The PC program's settings store and data folders. It holds nothing: every operation opens
// the settings file, reads or writes one key and closes it, so the operations are static and
// serve before the global instance exists. A refused write raises platform::IniFileError.
class TFrmIniFile {
public:
    // The one scheme shared by every accessor; the reference stays valid for the whole run.
    static const TDataFolderScheme& Scheme();

    // Each of these forwarders passes straight through to the scheme, so the folders follow the
    // names it was built with in the .cpp.
    static QString GetCommonDocumentsPath() { return Scheme().GetCommonDocumentsPath(); }
    static QString GetCommonDocumentsQuorvPath() { return Scheme().GetCommonDocumentsQuorvPath(); }
    static QString GetCommonDocumentsQuorvAppPath() { return Scheme().GetCommonDocumentsQuorvAppPath(); }
    static void CreateCommonDocumentsQuorvAppPath() { Scheme().CreateCommonDocumentsQuorvAppPath(); }
    static QString GetCommonAppDataPath() { return Scheme().GetCommonAppDataPath(); }
    static QString GetCommonAppDataQuorvPath() { return Scheme().GetCommonAppDataQuorvPath(); }
    static QString GetCommonAppDataQuorvAppPath() { return Scheme().GetCommonAppDataQuorvAppPath(); }
    static void CreateCommonAppDataQuorvAppPath() { Scheme().CreateCommonAppDataQuorvAppPath(); }
    static QString GetUploadDownloadDir() { return Scheme().GetUploadDownloadDir(); }
    static QString GetArchiveDir() { return Scheme().GetArchiveDir(); }
    static QString GetExportDir() { return Scheme().GetExportDir(); }
    static void CreateUploadDownloadArchiveExportDirectories() {
        Scheme().CreateUploadDownloadArchiveExportDirectories();
    }

    // Hand-written accessors whose defaults or types the key lists cannot express.
    static QString IniGetImportPath();
    static void IniSetImportPath(const QString& ImportPath);
    static QString IniGetExportPath();
    static void IniSetExportPath(const QString& ExportPath);
    static QString IniGetLabelPath();
    static void IniSetLabelPath(const QString& LabelPath);
    // Stored as its integer value, and read back masked to its low byte.
    static TExportFileOption IniGetExportFilenameOption();
    static void IniSetExportFilenameOption(TExportFileOption ExportFilenameOption);

// Declaration-only macros, undefined right after their use so the names stay free elsewhere.
#define TALLYFOX_DECLARE_STRING(Key, Default) \
    static QString IniGet##Key();             \
    static void IniSet##Key(const QString& Key);
#define TALLYFOX_DECLARE_BOOL(Key, Default) \
    static bool IniGet##Key();              \
    static void IniSet##Key(bool Key);
#define TALLYFOX_DECLARE_INTEGER(Key, Default) \
    static int IniGet##Key();                  \
    static void IniSet##Key(int Key);
    // Expanded inside the class, so every generated accessor becomes a static member.
    TALLYFOX_STRING_KEYS(TALLYFOX_DECLARE_STRING)
    TALLYFOX_BOOL_KEYS(TALLYFOX_DECLARE_BOOL)
    TALLYFOX_INTEGER_KEYS(TALLYFOX_DECLARE_INTEGER)
#undef TALLYFOX_DECLARE_STRING
#undef TALLYFOX_DECLARE_BOOL
#undef TALLYFOX_DECLARE_INTEGER

private:
    static QString GetIniFileDir() { return Scheme().GetIniFileDir(); }
};

// Defined as null in the .cpp; since every member is static, calls need no instance.
extern TFrmIniFile* FrmIniFile;
