#include "platform/ui/Help.h"
#include "platform/ui/HelpViewer.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

using platform::ui::HelpCommand;
using platform::ui::HelpRequest;

class TestHelpViewer : public QObject {
    Q_OBJECT
private slots:
    void viewerArguments_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("context");
        QTest::addColumn<QStringList>("expected");
        const QString file = QStringLiteral("/opt/Tally fox/Tallyfox.chm");
        QTest::newRow("contents") << int(HelpCommand::Contents) << 0 << QStringList{file};
        QTest::newRow("main window") << int(HelpCommand::Context) << 10070 << QStringList{"-c", "10070", file};
        QTest::newRow("options") << int(HelpCommand::Context) << 10124 << QStringList{"-c", "10124", file};
    }
    void viewerArguments() {
        QFETCH(int, command);
        QFETCH(int, context);
        QFETCH(QStringList, expected);
        const HelpRequest request{HelpCommand(command), QStringLiteral("/opt/Tally fox/Tallyfox.chm"), context};
        QCOMPARE(platform::ui::HelpViewerArguments(request), expected);
    }

    void requestsCarryTheApplicationHelpFile() {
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
        const QString missing = tests::Home().Path() + QStringLiteral("/Tallyfox.chm");
        platform::ui::SetApplicationHelpFile(missing);
        QVERIFY(!platform::ui::ShowHelpContext(10070));
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Cannot find the help file ") + missing});
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Error);
    }

    void missingViewerIsReported() {
        tests::MessageRecorder messages;
        const QString file = tests::Home().Path() + QStringLiteral("/Tallyfox.chm");
        QFile chm(file);
        QVERIFY(chm.open(QIODevice::WriteOnly));
        chm.close();
        platform::ui::SetApplicationHelpFile(file);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", tests::Home().Path().toUtf8());
        const bool opened = platform::ui::ShowHelpContents();
        qputenv("PATH", path);
        QVERIFY(!opened);
        QCOMPARE(messages.Messages().size(), 1);
        QVERIFY(messages.Texts()[0].startsWith(QStringLiteral("No help viewer for HTML Help files is installed.")));
        QVERIFY(messages.Texts()[0].endsWith(file));
    }
};

TALLYFOX_TEST_MAIN(TestHelpViewer)
#include "test_help_viewer.moc"
