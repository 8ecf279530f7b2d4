/*
 * Builds the name of an export file: a fixed name in the export folder, or one name per count file
 * made from the count file's name part, with its upload prefix renamed and ".csv" as its
 * extension.
 */
#include "pcapp/ExportFileName.h"

#include "platform/shell/Paths.h"

namespace {

qsizetype NamePartStart(const QString& path) { return path.lastIndexOf(platform::shell::PathSeparator()) + 1; }

}  // namespace

QString ChangeFileExtension(const QString& fileName, const QString& extension) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot that is missing (-1) or that lies in a folder name falls before the name part, so the
    // extension is added. With "\" as separator, "in.d\count" gives "in.d\count.csv".
    if (dot < NamePartStart(fileName)) return fileName + extension;
    return fileName.left(dot) + extension;
}

QString ExportFileNameFor(const QString& countFileName, TExportFileOption option, const QString& exportFolder,
                          const QString& fixedName) {
    if (option != tefoMultiple) return platform::shell::PathJoin(exportFolder, fixedName);
    QString renamed = countFileName;
    const QString uploadPrefix = QStringLiteral("Tallyfox_Upload_");
    const qsizetype at = renamed.indexOf(uploadPrefix, 0, Qt::CaseSensitive);
    if (at >= 0) renamed.replace(at, uploadPrefix.size(), QStringLiteral("Tallyfox_Count_"));
    const QString namePart = renamed.mid(NamePartStart(renamed));
    // The folder is joined before the extension is changed, so NamePartStart looks at the name
    // part of the joined path.
    return ChangeFileExtension(platform::shell::PathJoin(exportFolder, namePart), QStringLiteral(".csv"));
}
