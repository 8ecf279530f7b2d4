/*
 * Carries out desktop requests: each public function passes its action and path to Dispatch, which
 * hands them to a test hook when one is set and otherwise runs the real action. Real actions open
 * files through the desktop's URL handler, start programs detached through QProcess, or ask a file
 * manager over the session D-Bus to show an item.
 */
#include "platform/shell/Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform::shell {

namespace {

ShellHook& Hook() {
    static ShellHook hook;
    return hook;
}

bool Dispatch(ShellAction action, const QString& path, const std::function<bool()>& real) {
    // A set hook receives every request and its answer is returned; the real action is then never
    // run.
    if (Hook()) return Hook()(ShellRequest{action, path});
    return real();
}

bool OpenWithDesktop(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

// The first plain-text editor found on the PATH; the program gets the path as its one argument.
QString FindTextEditor() {
    for (const char* name : {"mousepad", "gedit", "gnome-text-editor", "kate", "kwrite", "xed", "pluma",
                             "leafpad", "featherpad", "xedit"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

}  // namespace

void SetShellHook(ShellHook hook) { Hook() = std::move(hook); }

bool OpenDocument(const QString& path) {
    return Dispatch(ShellAction::Open, path, [&] { return OpenWithDesktop(path); });
}

bool ExploreFolder(const QString& path) {
    return Dispatch(ShellAction::Explore, path, [&] { return OpenWithDesktop(path); });
}

bool OpenInTextEditor(const QString& path) {
    return Dispatch(ShellAction::OpenInTextEditor, path, [&] {
        const QString editor = FindTextEditor();
        // With no listed editor on the PATH, the desktop's default handler for the file is used.
        if (editor.isEmpty()) return OpenWithDesktop(path);
        return QProcess::startDetached(editor, {QFileInfo(path).absoluteFilePath()});
    });
}

bool SelectInFolder(const QString& path) {
    return Dispatch(ShellAction::SelectInFolder, path, [&] {
        // The desktop's file manager, through the freedesktop FileManager1 interface; the item
        // travels as one file URI. The call does not wait: when no file manager answers, the
        // folder that holds the item is opened instead.
        const QFileInfo item(path);
        const QString folder = item.absolutePath();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus the containing folder is opened at once instead of selecting the
        // item.
        if (!bus.isConnected()) return OpenWithDesktop(folder);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The trailing empty string fills the startup-id argument of ShowItems.
        call << QStringList{QUrl::fromLocalFile(item.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
            if (finished->isError()) OpenWithDesktop(folder);
            finished->deleteLater();
        });
        // True only means the call was sent; a failed reply is handled later by the watcher, which
        // then deletes itself.
        return true;
    });
}

bool RunProgram(const QString& path) {
    return Dispatch(ShellAction::Run, path, [&] {
        // The program starts with no arguments and with its own folder as working directory.
        return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
    });
}

}  // namespace platform::shell
