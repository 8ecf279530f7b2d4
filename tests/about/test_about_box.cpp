/*
 * Tests the about box: the program and Windows texts it shows, its fixed layout and focus, and its
 * error report. Hooks inject the Windows version and bitness. Each test shows the box modally and
 * reads it from a zero-delay timer that fires inside exec(). cleanup removes the hooks afterwards.
 */
#include "common/FormAboutQuorvel.h"
#include "platform/os/WindowsVersion.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QMainWindow>

using Program = TFrmAboutQuorvel::TProgram;

namespace {

// Replaces the Windows version and 64-bit queries with the given values. The lambdas copy the
// arguments, so they outlive the call.
void InjectWindows(int major, int minor, bool is64) {
    platform::os::SetWindowsVersionNumbersHook([=] { return platform::os::WindowsVersionNumbers{2, major, minor}; });
    platform::os::SetIs64BitHook([is64] { return is64; });
}

struct Shown {
    QString version, description, windows;
    bool visible = false;
};

// Shows the box modally as the programs do and reads it while it is up; closes it with OK, or
// with the title bar's close button.
Shown ShowModally(TFrmAboutQuorvel& box, bool closeWithOk = true) {
    Shown seen;
    // The timer fires inside box.exec() while the dialog is up, so the references to seen and box
    // are still valid.
    QTimer::singleShot(0, &box, [&] {
        seen = {box.LblAppVer->text(), box.Label2->text(), box.LabelWinVer->text(), box.isVisible()};
        // close() ends exec() as the title bar's button would. The box must end hidden either way.
        if (closeWithOk)
            box.BitBtn1->click();
        else
            box.close();
    });
    box.exec();
    return seen;
}

}  // namespace

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    // Resets both hooks so no test sees values injected by another.
    void cleanup() {
        platform::os::SetWindowsVersionNumbersHook(nullptr);
        platform::os::SetIs64BitHook(nullptr);
    }

    void showsProgramAndWindows_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("is64");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("windows");
        // Versions 6.1 and 10.0 are named. Version 10.1 gives the unknown text.
        QTest::newRow("PC program on Windows 10 64-bit")
            << Program::TallyfoxPC << 10 << 0 << true << "Tallyfox Ver 2.0.0" << "Data collection system" << "Windows 10 (64-bit)";
        QTest::newRow("server on Windows 7 32-bit")
            << Program::QVSFTPServer << 6 << 1 << false << "QVSFTPServer Ver 1.1.0" << "SFTP Server" << "Windows 7 (32-bit)";
        QTest::newRow("server on an unknown Windows")
            << Program::QVSFTPServer << 10 << 1 << true << "QVSFTPServer Ver 1.1.0" << "SFTP Server" << "Windows Version Unknown.";
    }
    void showsProgramAndWindows() {
        QFETCH(Program, program);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, is64);
        QFETCH(QString, version);
        QFETCH(QString, description);
        QFETCH(QString, windows);
        InjectWindows(major, minor, is64);
        QMainWindow mainWindow;
        TFrmAboutQuorvel box(program, &mainWindow);
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        // Before the first showing the labels still hold their placeholder captions, because the
        // texts are filled when the box is shown.
        QCOMPARE(box.LblAppVer->text(), QStringLiteral("LblAppVer"));
        QCOMPARE(box.LabelWinVer->text(), QStringLiteral("Windows Version"));

        // The same box is shown twice, closed once with OK and once with close(). Both showings
        // must give the same texts and leave the box hidden.
        for (bool closeWithOk : {true, false}) {
            const Shown seen = ShowModally(box, closeWithOk);
            QVERIFY(seen.visible);
            QCOMPARE(seen.version, version);
            QCOMPARE(seen.description, description);
            QCOMPARE(seen.windows, windows);
            QVERIFY(!box.isVisible());
        }
    }

    void windowsTextIsComputedAtEachShowing() {
        InjectWindows(6, 1, false);
        TFrmAboutQuorvel box(Program::TallyfoxPC);
        QCOMPARE(ShowModally(box).windows, QStringLiteral("Windows 7 (32-bit)"));
        // Changing the injected version between showings must change the text, so the text is not
        // cached at construction.
        InjectWindows(10, 0, true);
        QCOMPARE(ShowModally(box).windows, QStringLiteral("Windows 10 (64-bit)"));
    }

    void fixedDialogWithOkFocused() {
        TFrmAboutQuorvel box(Program::TallyfoxPC);
        QWidget* focused = nullptr;
        QTimer::singleShot(0, &box, [&] {
            focused = box.focusWidget();
            box.BitBtn1->click();
        });
        // Clicking OK accepts the dialog. Equal minimum and maximum sizes mean the box cannot be
        // resized.
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QCOMPARE(focused, static_cast<QWidget*>(box.BitBtn1));
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(!(box.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(box.BitBtn1->text(), QStringLiteral("OK"));
        QVERIFY(box.ProgramIcon->pixmap().width() > 0);
        QCOMPARE(box.LblAppVer->parentWidget(), static_cast<QWidget*>(box.Panel1));
    }

    // A failed 64-bit test reaches the default handler; the version text is already set and the
    // Windows text keeps its previous caption.
    void failedBitnessTestIsReportedAndKeepsTheWindowsText() {
        tests::MessageRecorder messages;
        InjectWindows(10, 0, true);
        TFrmAboutQuorvel box(Program::QVSFTPServer);
        // The first showing sets the Windows text to the 10.0 64-bit caption, which the failing
        // showing must keep.
        ShowModally(box);
        platform::os::SetIs64BitHook([]() -> bool { throw platform::os::OSError(87, QStringLiteral("The parameter is incorrect.")); });
        // Resetting the version label proves that the second showing writes it again before the
        // bitness test throws.
        box.LblAppVer->setText(QStringLiteral("LblAppVer"));
        const Shown seen = ShowModally(box);
        QCOMPARE(seen.version, QStringLiteral("QVSFTPServer Ver 1.1.0"));
        QCOMPARE(seen.windows, QStringLiteral("Windows 10 (64-bit)"));
        // Exactly one error box is expected, and it carries the system's message text.
        QCOMPARE(messages.Messages().size(), 1);
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Error);
        QVERIFY(messages.Messages()[0].text.contains(QStringLiteral("The parameter is incorrect.")));
    }
};

TALLYFOX_TEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
