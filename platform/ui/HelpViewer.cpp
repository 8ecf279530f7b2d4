#include "platform/ui/HelpViewer.h"

#include "platform/ui/HelpWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace platform::ui {

namespace {

QPointer<HelpWindow>& Viewer() {
    static QPointer<HelpWindow> viewer;
    return viewer;
}

// A window of the program is usable while a modal dialog is up only when it belongs to that
// dialog: the help window moves under the dialog that asks for help, keeping its place unless
// it would cover the dialog or is not shown yet: then it stands beside the dialog.
void BelongToModalDialog(HelpWindow* viewer) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == viewer) return;
    const bool shown = viewer->isVisible();
    if (viewer->parentWidget() != modal) {
        const QRect geometry = viewer->geometry();
        viewer->setParent(modal, viewer->windowFlags());
        if (shown) viewer->setGeometry(geometry);
    }
    if (modal && (!shown || viewer->frameGeometry().intersects(modal->frameGeometry()))) PlaceBeside(viewer, modal);
}

}  // namespace

HelpWindow* OpenHelpWindow() { return Viewer(); }

bool OpenHelpViewer(const HelpRequest& request) {
    if (!QFileInfo(request.helpFile).isFile()) {
        ShowError(QStringLiteral("Cannot find the help file ") + request.helpFile);
        return false;
    }
    QPointer<HelpWindow>& viewer = Viewer();
    if (!viewer) {
        viewer = new HelpWindow;
        SizeForScreen(viewer);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, viewer, [] { delete Viewer(); });
    }
    BelongToModalDialog(viewer);
    if (!viewer->Load(request.helpFile)) {
        ShowError(QStringLiteral("Cannot read the help file ") + request.helpFile);
        return false;
    }
    const ChmFile& chm = viewer->File();
    // A context the file maps to no page opens the file at its first page.
    QString topic = request.command == HelpCommand::Context ? chm.TopicOfContext(request.context) : QString();
    if (topic.isEmpty()) topic = chm.DefaultTopic();
    viewer->ShowTopic(topic);
    viewer->show();
    viewer->setWindowState(viewer->windowState() & ~Qt::WindowMinimized);
    viewer->raise();
    viewer->activateWindow();
    return true;
}

}  // namespace platform::ui
