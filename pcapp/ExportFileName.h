#pragma once

#include "common/FormDefines.h"

#include <QString>

// The export file of a count file. One per count file (tefoMultiple): the count file's name
// with its first "Tallyfox_Upload_" (exact letter case) made "Tallyfox_Count_" and ".csv" as its
// extension, in exportFolder. Any other option: fixedName in exportFolder.
QString ExportFileNameFor(const QString& countFileName, TExportFileOption option, const QString& exportFolder,
                          const QString& fixedName);

// fileName with its extension (from the last "." of its last part) replaced by extension, or
// with extension added when it has none.
QString ChangeFileExtension(const QString& fileName, const QString& extension);
