#pragma once

#include "common/DataFolderScheme.h"

#include <QString>

namespace qvsftp {

// The server's settings store "QVSFTPServer.ini" (section "GENERAL") and its data folder
// "QVSFTPServer". It holds nothing: every accessor opens the file, reads or writes one key and
// closes it, so the operations are static and serve before the global instance exists. A
// refused write raises platform::IniFileError.
class TFrmIniFile {
public:
    static const TDataFolderScheme& Scheme();

    static QString GetCommonDocumentsPath() { return Scheme().GetCommonDocumentsPath(); }
    static QString GetCommonDocumentsQuorvPath() { return Scheme().GetCommonDocumentsQuorvPath(); }
    static QString GetCommonDocumentsQuorvAppPath() { return Scheme().GetCommonDocumentsQuorvAppPath(); }
    static QString GetIniFileDir() { return Scheme().GetIniFileDir(); }
    static void CreateCommonDocumentsQuorvAppPath() { Scheme().CreateCommonDocumentsQuorvAppPath(); }

    // The listening port; default 22. The range is not limited here.
    static int IniGetPortNumber();
    static void IniSetPortNumber(int PortNumber);

    // The certificate store password, kept scrambled in the file; default "quillet".
    static QString IniGetPassword();
    static void IniSetPassword(const QString& Password);

    // The folder the clients see as "/"; default the data folder, worked out at each call.
    static QString IniGetRootDirectory();
    static void IniSetRootDirectory(const QString& RootDirectory);

    static bool IniGetEnableWedgeScanner();
    static void IniSetEnableWedgeScanner(bool EnableWedgeScanner);
    // The chosen suffix: 0 none, 1 Enter, 2 Tab, -1 nothing chosen; default 1.
    static int IniGetSuffixOption();
    static void IniSetSuffixOption(int SuffixOption);
    static bool IniGetFormatForExcel();
    static void IniSetFormatForExcel(bool FormatForExcel);

    // The one login the server accepts. An administrator edits them in the file; no dialog
    // writes them.
    static QString IniGetLoginUsername();
    static void IniSetLoginUsername(const QString& LoginUsername);
    static QString IniGetLoginPassword();
    static void IniSetLoginPassword(const QString& LoginPassword);
};

extern TFrmIniFile* FrmIniFile;

}  // namespace qvsftp
