// Runs the SFTP server component in a process of its own, as the server program does, for the
// scanner-run tests: serves <root> with the host key of <store>, lets in <user> with
// <password>, and refuses the n-th download open when <refuse-download> is n (0: none).
// Prints "PORT <n>" once it listens; ends when its standard input closes.
#include "platform/sftp/server/SftpServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

using namespace platform::sftp;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: scanner_server_process root store store-password user password refuse-download\n");
        return 2;
    }
    const QString user = args[4];
    const QString password = args[5];
    const int refuseDownload = args[6].toInt();
    int downloads = 0;

    SftpServer server;
    server.SetRootDirectory(args[1]);
    server.SetSSHCertStore(args[2]);
    server.SetSSHCertStorePassword(args[3]);
    server.SetSSHCertSubject(QStringLiteral("QVSFTPServer"));
    server.SetLocalPort(0);
    server.OnSSHUserAuthRequest = [&](SSHUserAuthRequestEvent& e) {
        e.Accept = e.User == user && e.AuthMethod == QLatin1String("password") && e.AuthParam == password;
    };
    server.OnFileOpen = [&](FileOpenEvent& e) {
        if (e.BeforeExec && e.Flags == FileOpenRead && ++downloads == refuseDownload) e.StatusCode = SftpPermissionDenied;
    };
    try {
        server.SetListening(true);
    } catch (const SftpServerError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    std::printf("PORT %d\n", server.LocalPort());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    const int result = app.exec();
    server.Shutdown();
    return result;
}
