/*
 * Runs the folder picker until the user cancels or picks an existing folder, and offers to create
 * a named folder that is missing.
 */
#include "sftpserver/SelectDirectory.h"

#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>

namespace qvsftp {

std::optional<QString> SelectDirectory(const QString& startFolder) {
    QString start = startFolder;
    for (;;) {
        const std::optional<QString> chosen = platform::ui::RunFileDialog(
            {platform::ui::FileDialogKind::SelectOrNameFolder, QStringLiteral("Select Directory"), start, {}});
        if (!chosen) return std::nullopt;
        if (QFileInfo(*chosen).isDir()) return chosen;
        // The picker reopens at the typed name after a No or a failed creation.
        start = *chosen;
        if (!platform::ui::AskWarningYesNo(QStringLiteral("The specified directory does not exist. Create it?")))
            continue;
        // Success needs mkpath to succeed and a folder to be there afterwards. Otherwise an error
        // is shown and the loop asks again.
        if (QDir().mkpath(*chosen) && QFileInfo(*chosen).isDir()) return chosen;
        platform::ui::ShowError(QStringLiteral("Unable to create directory ") + *chosen);
    }
}

}  // namespace qvsftp
