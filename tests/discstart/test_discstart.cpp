/*
 * Qt tests drive the disc start window TfrmMain, which is built from a disc folder path. They
 * check its captions, its initial focus and tab order, the request each button sends to the shell,
 * and the Windows version label. Shell requests and message boxes are caught by recorder objects.
 * The OS version and 64-bit checks are replaced through global hooks, which cleanup resets after
 * every test. A button press makes the disc folder the current directory, so init first sets the
 * temporary folder as current, giving each test a known starting directory.
 */
#include "discstart/FormMain.h"
#include "platform/os/WindowsVersion.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

using discstart::TfrmMain;
using platform::shell::ShellAction;

namespace {

// A disc folder below the temporary HOME, with blanks in its name.
QString DiscFolder() {
    // The blanks in the folder name check that paths containing spaces reach the shell unchanged.
    // The folder is created so that changing into it succeeds.
    const QString folder = tests::Home().Path() + QStringLiteral("/Tallyfox Disc 2.0");
    QDir().mkpath(folder);
    return folder;
}

// The loop follows the circular focus chain from first until it comes back to first. It keeps only
// widgets that accept Tab focus, so labels are skipped.
QList<QWidget*> TabOrder(QWidget* first) {
    QList<QWidget*> order{first};
    for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) order << w;
    return order;
}

}  // namespace

class TestDiscStart : public QObject {
    Q_OBJECT
private slots:
    // Clicking a button changes the current directory, so each test resets it here.
    void init() { QDir::setCurrent(QDir::tempPath()); }
    // The hooks are process-wide, so they are cleared here so that later tests see the real system
    // again.
    void cleanup() {
        platform::os::SetWindowsVersionNumbersHook(nullptr);
        platform::os::SetIs64BitHook(nullptr);
    }

    void windowCaptionsAndTabOrder() {
        TfrmMain window(DiscFolder());
        QCOMPARE(window.windowTitle(), QStringLiteral("Tallyfox Software Installation - Ver 2.0.0"));
        // LabelWinVer keeps its design caption until the window is shown, because the version is
        // filled in only at showing.
        QCOMPARE(window.Label9->text(), QStringLiteral("Windows 10"));
        QCOMPARE(window.LabelWinVer->text(), QStringLiteral("LabelWinVer"));
        const QList<std::pair<QLabel*, QString>> numbers{
            {window.Label6, "1"}, {window.Label5, "2"}, {window.Label2, "3"}, {window.Label4, "4"}};
        for (const auto& [label, text] : numbers) QCOMPARE(label->text(), text);
        QCOMPARE(window.BtnQVSFTPServer->text(), QStringLiteral("Install the QV SFTP Server"));
        QCOMPARE(window.BtnApplication->text(), QStringLiteral("Install the Application Software"));
        QCOMPARE(window.BtnDocumentation->text(), QStringLiteral("View the Installation Documentation"));
        QCOMPARE(window.BtnBrowseCD->text(), QStringLiteral("Browse the CD"));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // BtnApplication has the initial focus and starts the tab cycle. BtnQVSFTPServer, the
        // first button in the layout, comes last.
        QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.BtnApplication));
        QCOMPARE(TabOrder(window.BtnApplication),
                 (QList<QWidget*>{window.BtnApplication, window.BtnDocumentation, window.BtnBrowseCD, window.BtnQVSFTPServer}));
    }

    void buttonsOpenTheirFiles_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("button");
        // The action column holds the ShellAction value as an int, and the test casts the recorded
        // action to int before comparing.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("target");
        const QString disc = DiscFolder();
        QTest::newRow("server setup") << disc << "BtnQVSFTPServer" << int(ShellAction::Open)
                                      << disc + "/QVSFTPServer/QVSFTPServer_V1_1_0_Setup.exe";
        QTest::newRow("application setup") << disc << "BtnApplication" << int(ShellAction::Open)
                                           << disc + "/Application/Tallyfox_V2_0_0_Setup.exe";
        QTest::newRow("installation guide") << disc << "BtnDocumentation" << int(ShellAction::Open)
                                            << disc + "/InstallationGuide/Installation Guide Android.pdf";
        // Browse sends an Explore request for the folder itself, ending in a slash.
        QTest::newRow("browse") << disc << "BtnBrowseCD" << int(ShellAction::Explore) << disc + "/";
        // When the folder is the root "/", the targets come out with a single leading slash and no
        // doubled separator, both for a setup file and for browsing.
        QTest::newRow("root folder setup") << "/" << "BtnApplication" << int(ShellAction::Open)
                                           << "/Application/Tallyfox_V2_0_0_Setup.exe";
        QTest::newRow("root folder browse") << "/" << "BtnBrowseCD" << int(ShellAction::Explore) << "/";
    }
    void buttonsOpenTheirFiles() {
        QFETCH(QString, folder);
        QFETCH(QString, button);
        QFETCH(int, action);
        QFETCH(QString, target);
        tests::ShellRecorder shell;
        tests::MessageRecorder messages;
        TfrmMain window(folder);
        // Each button is found by its object name, which must equal the button column's text.
        window.findChild<QPushButton*>(button)->click();
        QCOMPARE(shell.Requests().size(), 1);
        QCOMPARE(int(shell.Requests()[0].action), action);
        QCOMPARE(shell.Requests()[0].path, target);
        // After a press, the current directory is the absolute form of the disc folder.
        QCOMPARE(QDir::currentPath(), QDir(folder).absolutePath());
        QVERIFY(messages.Messages().isEmpty());
        // Pressing again asks the shell again.
        window.findChild<QPushButton*>(button)->click();
        // A second press sends a second request; nothing is remembered between presses.
        QCOMPARE(shell.Requests().size(), 2);
    }

    // The folder cannot become the current directory: the warning comes, the request still goes out.
    void folderThatCannotBeEntered() {
        tests::ShellRecorder shell;
        tests::MessageRecorder messages;
        // The folder is never created, so changing into it fails.
        const QString missing = tests::Home().Path() + QStringLiteral("/No Disc");
        TfrmMain window(missing);
        window.BtnDocumentation->click();
        QCOMPARE(messages.Messages().size(), 1);
        QCOMPARE(messages.Messages()[0].text, QStringLiteral("Error changing directory"));
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Warning);
        QCOMPARE(messages.Messages()[0].buttons, platform::ui::Buttons::Ok);
        // Even after the warning, exactly one request is sent, with its path built from the
        // missing folder.
        QCOMPARE(shell.Requests().size(), 1);
        QCOMPARE(shell.Requests()[0].path, missing + "/InstallationGuide/Installation Guide Android.pdf");
    }

    void windowsVersionShownAtShowing_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("text");
        // With the 64-bit hook returning true, version 10.0 gets the "(64-bit)" suffix. The XP row
        // shows no suffix, and 6.4 is reported as unknown.
        QTest::newRow("Windows 10") << 10 << 0 << "Windows 10 (64-bit)";
        QTest::newRow("XP") << 5 << 1 << "Windows XP";
        QTest::newRow("unknown") << 6 << 4 << "Windows Version Unknown.";
    }
    void windowsVersionShownAtShowing() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, text);
        // The lambda captures major and minor by value, since the hook outlives this test function
        // until cleanup clears it.
        platform::os::SetWindowsVersionNumbersHook([=] { return platform::os::WindowsVersionNumbers{2, major, minor}; });
        platform::os::SetIs64BitHook([] { return true; });
        TfrmMain window(DiscFolder());
        window.show();
        QCOMPARE(window.LabelWinVer->text(), text);
    }

    // A failed 64-bit test reaches the default handler and the label keeps its design caption.
    void failedBitnessTestKeepsTheDesignCaption() {
        tests::MessageRecorder messages;
        platform::os::SetWindowsVersionNumbersHook([] { return platform::os::WindowsVersionNumbers{2, 10, 0}; });
        // The hook throws an OSError with code 6. The exception escapes to the default handler,
        // which shows one message containing the OS text.
        platform::os::SetIs64BitHook([]() -> bool { throw platform::os::OSError(6, QStringLiteral("The handle is invalid.")); });
        TfrmMain window(DiscFolder());
        window.show();
        QCOMPARE(window.LabelWinVer->text(), QStringLiteral("LabelWinVer"));
        QCOMPARE(messages.Messages().size(), 1);
        QVERIFY(messages.Texts()[0].contains(QStringLiteral("The handle is invalid.")));
    }

    // Without hooks, the version comes from the running system, which this test expects to be
    // reported as unknown.
    void thisSystemShowsUnknownWindows() {
        TfrmMain window(DiscFolder());
        window.show();
        QCOMPARE(window.LabelWinVer->text(), QStringLiteral("Windows Version Unknown."));
    }
};

TALLYFOX_TEST_MAIN(TestDiscStart)
#include "test_discstart.moc"
