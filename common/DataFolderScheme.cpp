/*
 * Builds every data path by joining a fixed folder name onto the path one level up, starting from
 * a known system folder the shell layer reports, so each getter recomputes the whole chain. The
 * documents branch ends in the folder named by the program's own folder name, which serves as
 * settings folder and upload/download folder with Archive and Export below it. The
 * application-data branch ends in the fixed scanner program folder whatever program runs. The
 * Create methods skip existing folders, build every missing parent, and report failure only
 * through an error message box.
 */
#include "common/DataFolderScheme.h"

#include "platform/shell/Paths.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>

using platform::shell::PathJoin;

const QString TDataFolderScheme::kSection = QStringLiteral("GENERAL");

namespace {

const QString kMakerFolder = QStringLiteral("Quorvel");
const QString kScannerProgramFolder = QStringLiteral("Tallyfox");

// A plain file, or a path that does not exist, counts as no folder.
bool DirectoryExists(const QString& path) { return QFileInfo(path).isDir(); }

// Creates path with every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const QString& path) { return !path.isEmpty() && QDir().mkpath(path) && DirectoryExists(path); }

}  // namespace

TDataFolderScheme::TDataFolderScheme(QString appFolderName, QString iniFileName)
    : m_appFolderName(std::move(appFolderName)), m_iniFileName(std::move(iniFileName)) {}

QString TDataFolderScheme::GetCommonDocumentsPath() const {
    return platform::shell::GetKnownFolder(platform::shell::KnownFolder::CommonDocuments);
}

QString TDataFolderScheme::GetCommonDocumentsQuorvPath() const { return PathJoin(GetCommonDocumentsPath(), kMakerFolder); }

QString TDataFolderScheme::GetCommonDocumentsQuorvAppPath() const {
    return PathJoin(GetCommonDocumentsQuorvPath(), m_appFolderName);
}

QString TDataFolderScheme::GetIniFileDir() const { return GetCommonDocumentsQuorvAppPath(); }

void TDataFolderScheme::CreateCommonDocumentsQuorvAppPath() const {
    const QString path = GetCommonDocumentsQuorvAppPath();
    // An existing folder returns here, so it can never raise the error message.
    if (DirectoryExists(path)) return;
    if (!ForceDirectories(path))
        platform::ui::ShowError(QStringLiteral("Failed to Create ") + path + QStringLiteral(" Folder"));
}

QString TDataFolderScheme::GetCommonAppDataPath() const {
    return platform::shell::GetKnownFolder(platform::shell::KnownFolder::CommonAppData);
}

QString TDataFolderScheme::GetCommonAppDataQuorvPath() const { return PathJoin(GetCommonAppDataPath(), kMakerFolder); }

QString TDataFolderScheme::GetCommonAppDataQuorvAppPath() const {
    // The last part is the fixed scanner program folder, not m_appFolderName, so every program
    // using the scheme gets this same path.
    return PathJoin(GetCommonAppDataQuorvPath(), kScannerProgramFolder);
}

void TDataFolderScheme::CreateCommonAppDataQuorvAppPath() const {
    const QString path = GetCommonAppDataQuorvAppPath();
    if (DirectoryExists(path)) return;
    if (!ForceDirectories(path))
        platform::ui::ShowError(QStringLiteral("Failed to Create ") + path + QStringLiteral(" Folder"));
}

// Uploads and downloads share the folder that holds the settings file.
QString TDataFolderScheme::GetUploadDownloadDir() const { return GetCommonDocumentsQuorvAppPath(); }

QString TDataFolderScheme::GetArchiveDir() const { return PathJoin(GetUploadDownloadDir(), QStringLiteral("Archive")); }

QString TDataFolderScheme::GetExportDir() const { return PathJoin(GetUploadDownloadDir(), QStringLiteral("Export")); }

void TDataFolderScheme::CreateUploadDownloadArchiveExportDirectories() const {
    // Each subfolder is tried on its own, and building it also builds a missing data folder; a
    // failure shows one generic message and the loop goes on to the next folder.
    for (const QString& path : {GetArchiveDir(), GetExportDir()}) {
        if (DirectoryExists(path)) continue;
        if (!ForceDirectories(path)) platform::ui::ShowError(QStringLiteral("Failed to Create Data Subdirectories"));
    }
}

QString TDataFolderScheme::IniFilePath() const { return PathJoin(GetIniFileDir(), m_iniFileName); }
