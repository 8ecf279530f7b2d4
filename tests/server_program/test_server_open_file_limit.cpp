#include "tests/server_program/ServerFixture.h"

#include <sys/resource.h>

using namespace tests::server;

// The real program, started with a desktop's soft limit of open descriptors below the hard
// limit, works with the hard limit.
class TestServerOpenFileLimit : public QObject {
    Q_OBJECT

    // The "Max open files" line of a process: soft and hard limit.
    static QString OpenFileLimits(qint64 pid) {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
        if (!limits.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : limits.readAll().split('\n')) {
            if (line.startsWith("Max open files"))
                return QString::fromLatin1(line.mid(14).simplified()).section(u' ', 0, 1);
        }
        return {};
    }

private slots:
    void softLimitRaisedToHardLimit() {
        QVERIFY(MakeDemoStore());
        const int port = FreePort();
        WritePort(port);
        QProcess server;
        server.setChildProcessModifier([] {
            const rlimit desktop{512, 4096};
            ::setrlimit(RLIMIT_NOFILE, &desktop);
        });
        QVERIFY(StartServerProgram(server, port));
        QCOMPARE(OpenFileLimits(server.processId()), QStringLiteral("4096 4096"));
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }
};

TALLYFOX_TEST_MAIN(TestServerOpenFileLimit)
#include "test_server_open_file_limit.moc"
