/*
 * Execute runs the platform open-file dialog from InitialDir with Filter and stores the chosen
 * path in FileName.
 */
#include "pcapp/StocktakeOpenDialog.h"

#include "pcapp/ExportFileName.h"
#include "platform/ui/FileDialogs.h"

#include <QFileInfo>

TStocktakeOpenDialog::TStocktakeOpenDialog(QObject* parent) : QObject(parent) {}

bool TStocktakeOpenDialog::Execute() {
    platform::ui::FileDialogRequest request{platform::ui::FileDialogKind::OpenFile, {}, InitialDir, Filter};
    const auto chosen = platform::ui::RunFileDialog(request);
    if (!chosen) return false;
    FileName = *chosen;
    // Only a name without suffix that names no existing file gets DefaultExt, so an existing file
    // without a suffix is opened as chosen.
    if (!DefaultExt.isEmpty() && QFileInfo(FileName).suffix().isEmpty() && !QFileInfo(FileName).exists())
        FileName = ChangeFileExtension(FileName, QStringLiteral(".") + DefaultExt);
    return true;
}
