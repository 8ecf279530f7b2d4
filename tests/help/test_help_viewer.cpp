/*
 * Drives the built-in help viewer through the platform help API and inspects the HelpWindow that
 * results. The checks cover its topic path, its page text and the entry marked in its contents
 * tree. Other tests confirm that a repeated F1 reuses one window, including from a modal dialog
 * that becomes its parent, and that the window stands beside a dialog on screen. They also cover
 * how a missing page and the Back/Forward history behave, and how a help file that is absent or
 * unreadable is reported through the recorded message boxes. Tests that need the compiled files
 * skip when the build did not produce them.
 */
#include "platform/ui/Help.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/HelpWindow.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDialog>
#include <QScreen>
#include <QTimer>

using platform::ui::HelpCommand;
using platform::ui::HelpWindow;

namespace {

// The help file the build compiled beside the programs.
QString BuiltHelpFile(const QString& name) { return qEnvironmentVariable("TALLYFOX_BIN_DIR") + u'/' + name; }

// Walks every widget of the application, so hidden help windows are counted too.
QList<HelpWindow*> HelpWindows() {
    QList<HelpWindow*> windows;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* window = qobject_cast<HelpWindow*>(widget)) windows << window;
    return windows;
}

}  // namespace

class TestHelpViewer : public QObject {
    Q_OBJECT
private slots:
    // Contents and each help context open their page of the program's help file, marked in the
    // table of contents.
    void requestsOpenTheirPage_data() {
        // Each help file gets four rows; the context in the last row is absent from the map, and
        // the expectation is that the viewer then falls back to the index page.
        QTest::addColumn<QString>("helpFile");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("topic");
        for (const QString file : {"Tallyfox.chm", "QVSFTPServer.chm"}) {
            QTest::addRow("%s contents", qPrintable(file)) << file << int(HelpCommand::Contents) << 0 << "/index.html";
            QTest::addRow("%s main window", qPrintable(file))
                << file << int(HelpCommand::Context) << 10070 << "/main_window.html";
            QTest::addRow("%s options", qPrintable(file))
                << file << int(HelpCommand::Context) << 10124 << "/options.html";
            QTest::addRow("%s unknown context", qPrintable(file))
                << file << int(HelpCommand::Context) << 4711 << "/index.html";
        }
    }
    void requestsOpenTheirPage() {
        QFETCH(QString, helpFile);
        QFETCH(int, command);
        QFETCH(int, context);
        QFETCH(QString, topic);
        const QString file = BuiltHelpFile(helpFile);
        if (!QFile::exists(file)) QSKIP("The help files are not built here (no chmcmd).");
        // The recorder is installed before the request so that any message box is caught; none may
        // appear for a valid file.
        tests::MessageRecorder messages;
        QVERIFY(platform::ui::OpenHelpViewer({HelpCommand(command), file, context}));
        QVERIFY(messages.Messages().isEmpty());
        HelpWindow* viewer = platform::ui::OpenHelpWindow();
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(viewer->Topic(), topic);
        QVERIFY(!viewer->Browser()->toPlainText().trimmed().isEmpty());
        // The Options page must show its own text, not merely some non-empty page.
        if (topic == "/options.html") QVERIFY(viewer->Browser()->toPlainText().trimmed().startsWith("Options"));
        // More than one top-level entry shows that the contents tree was read from the file.
        QVERIFY(viewer->Contents()->topLevelItemCount() > 1);
        QVERIFY(viewer->Contents()->currentItem());
        // Each contents entry keeps its topic path in column 0 under Qt::UserRole, and the current
        // entry must be the page shown.
        QCOMPARE(viewer->Contents()->currentItem()->data(0, Qt::UserRole).toString(), topic);
    }

    // F1 after F1: the one help window that is open moves to the new topic and comes forward;
    // none is added.
    void f1ReusesTheOpenViewer() {
        const QString file = BuiltHelpFile(QStringLiteral("Tallyfox.chm"));
        if (!QFile::exists(file)) QSKIP("The help files are not built here (no chmcmd).");
        // Requests made through ShowHelpContext and ShowHelpContents use the file set here.
        platform::ui::SetApplicationHelpFile(file);
        QVERIFY(platform::ui::ShowHelpContext(10070));
        HelpWindow* viewer = platform::ui::OpenHelpWindow();
        QVERIFY(viewer);
        // Minimising first lets the next request prove that it restores and raises the window.
        viewer->showMinimized();
        QVERIFY(platform::ui::ShowHelpContext(10124));
        // The same context is asked for twice, so a repeated request for the current topic must
        // not add a window either.
        QVERIFY(platform::ui::ShowHelpContext(10124));
        QCOMPARE(HelpWindows(), QList<HelpWindow*>{viewer});
        QCOMPARE(viewer->Topic(), QStringLiteral("/options.html"));
        QVERIFY(viewer->isVisible());
        QVERIFY(!(viewer->windowState() & Qt::WindowMinimized));

        // From a modal dialog the same window comes up; it belongs to the dialog, which lets it
        // take input while the dialog waits, and it stays open when the dialog closes.
        QDialog dialog;
        QWidget* owner = nullptr;
        // A zero-delay timer on the dialog fires once exec has started the dialog's event loop, so
        // the request is made while the dialog is modal; the parent is read before reject closes
        // the dialog.
        QTimer::singleShot(0, &dialog, [&] {
            platform::ui::ShowHelpContext(10070);
            owner = viewer->parentWidget();
            dialog.reject();
        });
        dialog.exec();
        // The help window's parent is now the dialog.
        QCOMPARE(owner, &dialog);
        // After the dialog closes, there is still exactly one window, now on the requested topic
        // and still visible.
        QCOMPARE(HelpWindows(), QList<HelpWindow*>{viewer});
        QCOMPARE(viewer->Topic(), QStringLiteral("/main_window.html"));
        QVERIFY(viewer->isVisible());
    }

    // Help asked for in a dialog stands beside it where the screen has room, and where it has
    // none, at the screen's edge, off the dialog's OK and Cancel at its bottom right.
    void helpStandsBesideTheDialog_data() {
        // The rows assume a small screen: on a screen 800 pixels wide, a dialog spanning 150 to
        // 650 leaves 150 pixels on each side, too little for the 300-wide help window, whereas the
        // first two dialogs leave 530 and 530 free.
        QTest::addColumn<QRect>("dialogGeometry");
        QTest::addColumn<bool>("roomBeside");
        QTest::newRow("room on the right") << QRect(20, 50, 250, 200) << true;
        QTest::newRow("room on the left") << QRect(530, 50, 250, 200) << true;
        QTest::newRow("no room on either side") << QRect(150, 50, 500, 300) << false;
    }
    void helpStandsBesideTheDialog() {
        QFETCH(QRect, dialogGeometry);
        QFETCH(bool, roomBeside);
        const QString file = BuiltHelpFile(QStringLiteral("Tallyfox.chm"));
        if (!QFile::exists(file)) QSKIP("The help files are not built here (no chmcmd).");
        platform::ui::SetApplicationHelpFile(file);
        QVERIFY(platform::ui::ShowHelpContents());
        HelpWindow* viewer = platform::ui::OpenHelpWindow();
        // The window is hidden and given a known size before the dialog opens, so the placement
        // works from a 300×250 window that is shown anew from the dialog.
        viewer->hide();
        viewer->resize(300, 250);
        QDialog dialog;
        dialog.setGeometry(dialogGeometry);
        QRect dialogFrame;
        QRect helpFrame;
        // Both frames are read inside the dialog's event loop while both windows are up, before
        // reject closes the dialog.
        QTimer::singleShot(0, &dialog, [&] {
            platform::ui::ShowHelpContext(10124);
            dialogFrame = dialog.frameGeometry();
            helpFrame = viewer->frameGeometry();
            dialog.reject();
        });
        dialog.exec();
        const QRect screen = dialog.screen()->availableGeometry();
        QVERIFY2(screen.contains(helpFrame), qPrintable(QStringLiteral("help at %1,%2").arg(helpFrame.x()).arg(helpFrame.y())));
        // The frames overlap only in the row that has no room beside the dialog.
        QCOMPARE(helpFrame.intersects(dialogFrame), !roomBeside);
        // The point 10 pixels up and left of the dialog's bottom-right corner stands for OK and
        // Cancel, and must stay uncovered even when the frames overlap.
        QVERIFY(!helpFrame.contains(dialogFrame.bottomRight() - QPoint(10, 10)));
        // In every row the help window's top is aligned with the dialog's top.
        QCOMPARE(helpFrame.top(), dialogFrame.top());
    }

    // A contents entry or link whose page the file lacks shows a line that says so; Back and
    // Forward are buttons that go through the pages shown.
    void missingPageAndHistory() {
        const QString file = BuiltHelpFile(QStringLiteral("Tallyfox.chm"));
        if (!QFile::exists(file)) QSKIP("The help files are not built here (no chmcmd).");
        QVERIFY(platform::ui::OpenHelpViewer({HelpCommand::Context, file, 10070}));
        HelpWindow* viewer = platform::ui::OpenHelpWindow();
        // History is now main_window, options and the absent page; the absent page counts as a
        // step, as the Back clicks below show.
        viewer->ShowTopic(QStringLiteral("/options.html"));
        viewer->ShowTopic(QStringLiteral("/no-such-page.html"));
        QCOMPARE(viewer->Browser()->toPlainText().trimmed(),
                 QStringLiteral("The page /no-such-page.html is missing from this help file."));
        // Forward is disabled on the newest page.
        QVERIFY(!viewer->ForwardButton()->isEnabled());
        viewer->BackButton()->click();
        QCOMPARE(viewer->Topic(), QStringLiteral("/options.html"));
        viewer->BackButton()->click();
        QCOMPARE(viewer->Topic(), QStringLiteral("/main_window.html"));
        // Back is disabled on the oldest page.
        QVERIFY(!viewer->BackButton()->isEnabled());
        viewer->ForwardButton()->click();
        QCOMPARE(viewer->Topic(), QStringLiteral("/options.html"));
        // Going forward reloads the page's real content, not just its topic path.
        QVERIFY(viewer->Browser()->toPlainText().trimmed().startsWith("Options"));
    }

    void requestsCarryTheApplicationHelpFile() {
        // While the HelpRecorder exists, requests are recorded and the file path need not exist,
        // since only the fields each request carries are compared.
        tests::HelpRecorder help;
        platform::ui::SetApplicationHelpFile(QStringLiteral("/opt/qv/QVSFTPServer.chm"));
        QVERIFY(platform::ui::ShowHelpContents());
        QVERIFY(platform::ui::ShowHelpContext(10070));
        QCOMPARE(help.Requests().size(), 2);
        QCOMPARE(help.Requests()[0].command, HelpCommand::Contents);
        QCOMPARE(help.Requests()[0].helpFile, QStringLiteral("/opt/qv/QVSFTPServer.chm"));
        QCOMPARE(help.Requests()[1].command, HelpCommand::Context);
        QCOMPARE(help.Requests()[1].context, 10070);
    }

    void missingHelpFileIsReported() {
        tests::MessageRecorder messages;
        // The path lies in the test home folder, where no such file was written.
        const QString missing = tests::Home().Path() + QStringLiteral("/Tallyfox.chm");
        platform::ui::SetApplicationHelpFile(missing);
        // The request returns false and raises one error box that names the path.
        QVERIFY(!platform::ui::ShowHelpContext(10070));
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Cannot find the help file ") + missing});
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Error);
    }

    void fileThatIsNoHelpFileIsReported() {
        tests::MessageRecorder messages;
        const QString file = tests::Home().Path() + QStringLiteral("/Broken.chm");
        QFile chm(file);
        QVERIFY(chm.open(QIODevice::WriteOnly));
        // The file exists but holds plain text, which gives the "Cannot read" message instead of
        // "Cannot find".
        chm.write("not a help file");
        chm.close();
        platform::ui::SetApplicationHelpFile(file);
        QVERIFY(!platform::ui::ShowHelpContents());
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Cannot read the help file ") + file});
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Error);
    }
};

TALLYFOX_TEST_MAIN(TestHelpViewer)
#include "test_help_viewer.moc"
