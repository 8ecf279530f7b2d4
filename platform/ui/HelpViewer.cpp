#include "platform/ui/HelpViewer.h"

#include "platform/ui/MessageBox.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform::ui {

QStringList HelpViewerArguments(const HelpRequest& request) {
    const QString file = QFileInfo(request.helpFile).absoluteFilePath();
    if (request.command == HelpCommand::Context) return {QStringLiteral("-c"), QString::number(request.context), file};
    return {file};
}

bool OpenHelpViewer(const HelpRequest& request) {
    if (!QFileInfo(request.helpFile).isFile()) {
        ShowError(QStringLiteral("Cannot find the help file ") + request.helpFile);
        return false;
    }
    const QString viewer = QStandardPaths::findExecutable(QStringLiteral("xchm"));
    if (viewer.isEmpty()) {
        ShowError(QStringLiteral("No help viewer for HTML Help files is installed. Install xchm to read ") +
                  request.helpFile);
        return false;
    }
    return QProcess::startDetached(viewer, HelpViewerArguments(request));
}

}  // namespace platform::ui
