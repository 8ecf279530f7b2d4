#include "platform/ui/HelpViewer.h"

#include "platform/ui/MessageBox.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform::ui {

bool OpenHelpViewer(const HelpRequest& request) {
    if (!QFileInfo::exists(request.helpFile)) {
        ShowError(QStringLiteral("Cannot find the help file ") + request.helpFile);
        return false;
    }
    const QString viewer = QStandardPaths::findExecutable(QStringLiteral("xchm"));
    if (viewer.isEmpty()) {
        ShowError(QStringLiteral("No help viewer is installed. Install xchm to read ") + request.helpFile);
        return false;
    }
    return QProcess::startDetached(viewer, {request.helpFile});
}

}  // namespace platform::ui
