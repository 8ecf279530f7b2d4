#include "sftpserver/SingleInstanceCheck.h"

#include "platform/ui/MessageBox.h"

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace qvsftp {

namespace {

const QByteArray kForwardRequest = "bring your window forward\n";
const QByteArray kBroughtForward = "brought forward\n";
const QByteArray kStaysInTray = "stays in the tray\n";
// How long a later start waits for the running copy's answer.
constexpr int kAnswerWaitMs = 5000;

QString ChannelPath() { return platform::os::SessionFilePath(kSingleInstanceName + QStringLiteral(".socket")); }

// Asks the running copy to bring its window forward; true when it did. The wait lets events
// through, so a copy in the same process (a test) can answer.
bool AskRunningCopyForward() {
    QLocalSocket socket;
    QByteArray answer;
    QEventLoop wait;
    QObject::connect(&socket, &QLocalSocket::connected, &wait, [&] { socket.write(kForwardRequest); });
    QObject::connect(&socket, &QLocalSocket::readyRead, &wait, [&] {
        answer += socket.readAll();
        if (answer.endsWith('\n')) wait.quit();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &wait, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &wait, &QEventLoop::quit);
    QTimer::singleShot(kAnswerWaitMs, &wait, &QEventLoop::quit);
    socket.connectToServer(ChannelPath());
    if (socket.state() != QLocalSocket::UnconnectedState) wait.exec(QEventLoop::ExcludeUserInputEvents);
    return answer == kBroughtForward;
}

}  // namespace

std::unique_ptr<platform::os::SingleInstanceLock> ClaimSingleInstance() {
    auto lock = std::make_unique<platform::os::SingleInstanceLock>(kSingleInstanceName);
    if (lock->State() != platform::os::SingleInstanceLock::TState::AlreadyHeld) return lock;
    if (!AskRunningCopyForward())
        platform::ui::ShowInformation(
            QStringLiteral("The QV SFTP Server is already running\r\n(see the Icon in the Windows Task Tray)"));
    return nullptr;
}

void AnswerLaterStarts(QObject* owner, std::function<bool()> bringForward) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // This copy holds the lock, so a channel left by a copy that was killed is nobody's.
    QLocalServer::removeServer(ChannelPath());
    if (!server->listen(ChannelPath())) return;  // later starts then only say that the server runs
    QObject::connect(server, &QLocalServer::newConnection, server, [server, bringForward] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, bringForward] {
                if (!socket->canReadLine()) return;
                const bool forward = socket->readLine() == kForwardRequest && bringForward();
                socket->write(forward ? kBroughtForward : kStaysInTray);
                socket->disconnectFromServer();
            });
        }
    });
}

}  // namespace qvsftp
