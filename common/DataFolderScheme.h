#pragma once

#include "platform/ini/IniFile.h"

#include <QString>

// The folders a program keeps its files in: the maker folder "Quorvel" below the common
// documents folder with one data folder per program, its "Archive" and "Export" folders, and
// the scanner program folder below the common application data folder. Nothing is cached:
// every call asks the system afresh. All paths are built with the path join.
class TDataFolderScheme {
public:
    TDataFolderScheme(QString appFolderName, QString iniFileName);

    QString GetCommonDocumentsPath() const;
    QString GetCommonDocumentsQuorvPath() const;
    QString GetCommonDocumentsQuorvAppPath() const;
    QString GetIniFileDir() const;
    void CreateCommonDocumentsQuorvAppPath() const;

    QString GetCommonAppDataPath() const;
    QString GetCommonAppDataQuorvPath() const;
    QString GetCommonAppDataQuorvAppPath() const;
    void CreateCommonAppDataQuorvAppPath() const;

    QString GetUploadDownloadDir() const;
    QString GetArchiveDir() const;
    QString GetExportDir() const;
    void CreateUploadDownloadArchiveExportDirectories() const;

    // The settings file in the data folder, and the file object on it.
    QString IniFilePath() const;
    platform::ini::IniFile IniFile() const { return platform::ini::IniFile(IniFilePath()); }

    // The one section the programs keep their settings in.
    static const QString kSection;

private:
    QString m_appFolderName;
    QString m_iniFileName;
};
