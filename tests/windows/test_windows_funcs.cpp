/*
 * Tests how the Windows version is classified from a platform id, a major and a minor number, and
 * how its text is built. InjectedSystem swaps in hooks for the version numbers and the 64-bit
 * check, and counts how often bitness is asked. It restores both hooks when it leaves scope. The
 * last two tests check OpenFolderInExplorer: once through a ShellRecorder, and once over a private
 * D-Bus session bus. On that bus, FileManagerService answers as the desktop's file manager and
 * records the URIs it receives.
 */
#include "common/UnitWindowsFuncs.h"
#include "platform/os/WindowsVersion.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDBusConnection>
#include <QProcess>

using platform::os::WindowsVersionNumbers;

// Stands in for the desktop's file manager on a private session bus and records the items it
// is asked to show.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // URIs from every call are appended in arrival order.
    QStringList shownItems;
public slots:
    // ExportAllSlots exports this slot under the interface set by Q_CLASSINFO. The startup id is
    // ignored.
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shownItems += uris; }
};

// Replaces the system's version report for one test.
class InjectedSystem {
public:
    // The bitness hook captures this, so the object must outlive every call that may query it. The
    // destructor clears both hooks.
    InjectedSystem(WindowsVersionNumbers numbers, std::function<bool()> is64) {
        platform::os::SetWindowsVersionNumbersHook([numbers] { return numbers; });
        platform::os::SetIs64BitHook([this, is64] {
            // The count rises before is64 runs, so a check that throws is still counted.
            ++bitnessQueries;
            return is64();
        });
    }
    ~InjectedSystem() {
        platform::os::SetWindowsVersionNumbersHook(nullptr);
        platform::os::SetIs64BitHook(nullptr);
    }
    int bitnessQueries = 0;
};

class TestWindowsFuncs : public QObject {
    Q_OBJECT
private slots:
    void versionTable_data() {
        QTest::addColumn<int>("platformId");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("is64");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asksBitness");
        // The NT family.
        QTest::newRow("NT 4.0") << 2 << 4 << 0 << false << 4 << "Windows NT" << false;
        QTest::newRow("NT 4.10") << 2 << 4 << 10 << true << 4 << "Windows NT" << false;
        QTest::newRow("2000") << 2 << 5 << 0 << true << 5 << "Windows 2000" << false;
        QTest::newRow("XP") << 2 << 5 << 1 << true << 6 << "Windows XP" << false;
        QTest::newRow("Server 2003") << 2 << 5 << 2 << true << 7 << "Windows Server 2003 (or XP Pro 64-bit)" << false;
        QTest::newRow("Vista 64") << 2 << 6 << 0 << true << 8 << "Windows Vista (64-bit)" << true;
        QTest::newRow("Vista 32") << 2 << 6 << 0 << false << 8 << "Windows Vista (32-bit)" << true;
        QTest::newRow("7 32") << 2 << 6 << 1 << false << 9 << "Windows 7 (32-bit)" << true;
        QTest::newRow("7 64") << 2 << 6 << 1 << true << 9 << "Windows 7 (64-bit)" << true;
        QTest::newRow("8 64") << 2 << 6 << 2 << true << 10 << "Windows 8 (64-bit)" << true;
        QTest::newRow("8.1 32") << 2 << 6 << 3 << false << 11 << "Windows 8.1 (32-bit)" << true;
        QTest::newRow("10 64") << 2 << 10 << 0 << true << 12 << "Windows 10 (64-bit)" << true;
        QTest::newRow("10 32") << 2 << 10 << 0 << false << 12 << "Windows 10 (32-bit)" << true;
        // Numbers outside the known NT pairs give value 0 and the unknown text, and they never ask
        // for bitness.
        QTest::newRow("6.4") << 2 << 6 << 4 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("10.1") << 2 << 10 << 1 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("5.3") << 2 << 5 << 3 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("3.0") << 2 << 3 << 0 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("3.10") << 2 << 3 << 10 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("11.0") << 2 << 11 << 0 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("11.90") << 2 << 11 << 90 << true << 0 << "Windows Version Unknown." << false;
        // The Windows 95 family: only the minor version counts.
        QTest::newRow("95") << 1 << 4 << 0 << true << 1 << "Windows 95" << false;
        QTest::newRow("98") << 1 << 4 << 10 << true << 2 << "Windows 98" << false;
        QTest::newRow("98 other major") << 1 << 7 << 10 << true << 2 << "Windows 98" << false;
        QTest::newRow("ME") << 1 << 4 << 90 << true << 3 << "Windows ME" << false;
        QTest::newRow("95 family 4.51") << 1 << 4 << 51 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("95 family with 6.0") << 1 << 6 << 0 << true << 1 << "Windows 95" << false;
        // Other platforms, including a system that is not Windows.
        QTest::newRow("not Windows") << 0 << 0 << 0 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("platform 3") << 3 << 10 << 0 << true << 0 << "Windows Version Unknown." << false;
        QTest::newRow("NT numbers on Windows 95 platform") << 1 << 5 << 1 << true << 0 << "Windows Version Unknown." << false;
    }
    void versionTable() {
        QFETCH(int, platformId);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, is64);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(bool, asksBitness);
        InjectedSystem system({platformId, major, minor}, [is64] { return is64; });
        // The hook-driven GetWindowsVersion and the direct WindowsVersionFromNumbers must agree
        // for each row.
        QCOMPARE(int(GetWindowsVersion()), value);
        QCOMPARE(int(WindowsVersionFromNumbers(platformId, major, minor)), value);
        QCOMPARE(GetWindowsVersionString(), text);
        // One string call asks for bitness exactly once where the row says so, and not at all
        // otherwise. For example, Vista rows give a count of 1 here and 2 after the second call.
        QCOMPARE(system.bitnessQueries, asksBitness ? 1 : 0);
        // Nothing is cached: a second call asks again.
        QCOMPARE(GetWindowsVersionString(), text);
        QCOMPARE(system.bitnessQueries, asksBitness ? 2 : 0);
    }

    void enumerationHasThirteenValuesInOneByte() {
        // One byte, with twvWin10 = 12 as the last value, gives the thirteen values 0 to 12.
        QCOMPARE(sizeof(TWindowsVersion), std::size_t(1));
        QCOMPARE(int(twvWin10), 12);
    }

    void failedBitnessTestPassesThroughTheVersionText() {
        // The OSError thrown inside the hook must reach the caller with its code and message
        // intact.
        InjectedSystem system({2, 10, 0}, []() -> bool { throw platform::os::OSError(5, QStringLiteral("Access is denied.")); });
        try {
            GetWindowsVersionString();
            QFAIL("no exception");
        } catch (const platform::os::OSError& e) {
            QCOMPARE(e.Code(), 5);
            QVERIFY(e.Message().contains(QStringLiteral("Access is denied.")));
        }
    }

    void failedBitnessTestIsNotAskedBeforeVista() {
        InjectedSystem system({2, 5, 2}, []() -> bool { throw platform::os::OSError(5, QStringLiteral("Access is denied.")); });
        // 5.2 never queries bitness, so the throwing hook is never run and the text comes back
        // normally.
        QCOMPARE(GetWindowsVersionString(), QStringLiteral("Windows Server 2003 (or XP Pro 64-bit)"));
    }

    void thisSystemIsNoWindows() {
        // Without InjectedSystem the real hooks answer. On this non-Windows system that means
        // unknown, and not 64-bit.
        QCOMPARE(GetWindowsVersion(), twvUnknown);
        QCOMPARE(GetWindowsVersionString(), QStringLiteral("Windows Version Unknown."));
        QCOMPARE(IsWindows64Bit(), false);
    }

    void openFolderHandsOverTheWholePath_data() {
        QTest::addColumn<QString>("path");
        // Blanks, a nonexistent item, and a quote with a comma must all reach the shell request
        // unchanged.
        QTest::newRow("blanks") << tests::Home().Documents() + "/Quorvel/My Export Files/Export 1.csv";
        QTest::newRow("missing item") << tests::Home().Path() + "/no such folder";
        QTest::newRow("quote and comma") << tests::Home().Path() + "/odd, \"name\"";
    }
    void openFolderHandsOverTheWholePath() {
        QFETCH(QString, path);
        tests::ShellRecorder shell;
        OpenFolderInExplorer(path);
        QCOMPARE(shell.Requests().size(), 1);
        QCOMPARE(shell.Requests()[0].action, platform::shell::ShellAction::SelectInFolder);
        QCOMPARE(shell.Requests()[0].path, path);
    }

    // The item reaches a file manager on a real session bus as one URI, blanks and all.
    void fileManagerReceivesTheItemAsOneUri() {
        // The test needs its own bus daemon and is skipped where none is installed.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is not installed");
        QProcess daemon;
        // --nofork keeps the daemon as the QProcess child so kill() ends it. --print-address=1
        // writes the bus address to standard output, where the next lines read it.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForReadyRead(5000));
        const QByteArray address = daemon.readLine().trimmed();
        // Points the session bus at the private daemon, so OpenFolderInExplorer talks to it and
        // not to a real desktop bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        // The service uses its own named connection, distinct from the one the code under test
        // opens.
        QDBusConnection serviceBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("file-manager"));
        QVERIFY(serviceBus.isConnected());
        FileManagerService service;
        QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        const QString folder = tests::Home().Documents() + QStringLiteral("/Quorvel/My Data");
        QVERIFY(QDir().mkpath(folder));
        // The file name contains a blank; only the folder is created, not the file.
        const QString item = folder + QStringLiteral("/Tallyfox_Count_1 2.csv");
        OpenFolderInExplorer(item);
        // The call arrives asynchronously, so QTRY_COMPARE keeps the event loop running until it
        // is delivered.
        QTRY_COMPARE(service.shownItems.size(), 1);
        // The item must arrive as one fully encoded file URI, with the blank as %20, and decode
        // back to the same local path.
        QCOMPARE(service.shownItems[0], QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded));
        QCOMPARE(QUrl(service.shownItems[0]).toLocalFile(), item);

        // The connection is dropped before the daemon is killed and reaped.
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
        daemon.kill();
        daemon.waitForFinished();
    }
};

TALLYFOX_TEST_MAIN(TestWindowsFuncs)
#include "test_windows_funcs.moc"
