#pragma once

#include "pcapp/FormUploadAndExportPDTFile.h"

// Reaches the count-file operations that the scanner data run calls, for tests and benchmarks.
class UploadAndExportTestAccess {
public:
    static void ProcessOneFile(TFrmUploadAndExportPDTFile& form, bool archiveAndDelete, const QString& countFile,
                               const QString& exportFile, bool showStatus) {
        form.ProcessOneFile(archiveAndDelete, countFile, exportFile, showStatus);
    }
    static QString MakeExportFilename(TFrmUploadAndExportPDTFile& form, const QString& countFile) {
        return form.MakeExportFilename(countFile);
    }
    static void OpenExportFile(TFrmUploadAndExportPDTFile& form, const QString& exportFile) {
        form.OpenExportFile(exportFile);
    }
};
