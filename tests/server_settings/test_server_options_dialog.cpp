/*
 * Qt Test cases for the server options dialog. Each test function builds a fresh dialog through
 * ShownDialog, drives its buttons, keys and folder picker, and then checks what reached the
 * settings file, either through the static INI getters or as raw lines. init clears the settings
 * file and any picked folders and installs a new message recorder, so that message boxes take
 * queued answers instead of blocking. Several tests depend on the settings helpers' data folder
 * being the default root the dialog shows.
 */
#include "sftpserver/DlogOptions.h"
#include "sftpserver/FormIniFile.h"
#include "tests/server_settings/SettingsFile.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/Recorders.h"
#include "tests/support/WindowChecks.h"

#include <QRadioButton>

using qvsftp::TDlgOptions;
using qvsftp::TFrmIniFile;
using namespace tests::server;

class TestServerOptionsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TDlgOptions> m_dialog;
    // Answers every box, so that an unexpected one fails the test instead of blocking it.
    std::unique_ptr<tests::MessageRecorder> m_messages;

    // Replaces any earlier dialog, so every call gives a new one. The later tests show that each
    // showing loads its values from the settings file as it is at that moment, so tests write
    // settings before calling this.
    TDlgOptions& ShownDialog() {
        m_dialog = std::make_unique<TDlgOptions>();
        m_dialog->show();
        return *m_dialog;
    }

private slots:
    // Without a settings file every test starts from the defaults. The picked folder is removed so
    // that tests checking whether a folder was created, or left uncreated, under it see nothing
    // from an earlier test.
    void init() {
        m_messages = std::make_unique<tests::MessageRecorder>();
        RemoveSettings();
        QDir().mkpath(DataFolder());
        QDir(tests::Home().Path() + QStringLiteral("/picked")).removeRecursively();
    }
    // The dialog is destroyed first, while the message recorder it may still use exists.
    void cleanup() {
        m_dialog.reset();
        m_messages.reset();
    }

    void controlsAsDesigned() {
        TDlgOptions& dialog = ShownDialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("BtnOK"))->isDefault());
        QVERIFY(!dialog.BtnHelp->isVisible());
        QCOMPARE(dialog.PageControl1->currentWidget(), dialog.TabSheet1);
        QCOMPARE(dialog.PageControl1->tabText(0), QStringLiteral("FTP Server "));
        QCOMPARE(dialog.PageControl1->tabText(1), QStringLiteral("Wedge Scanner "));
        QVERIFY(!dialog.PageControl1->isTabVisible(1));
        QCOMPARE(dialog.EdFTPServerPort->maxLength(), 5);
        // The field starts as "22" and takes only digits, so of the keys x, 1 and - only 1 is
        // appended: "22" becomes "221".
        QTest::keyClicks(dialog.EdFTPServerPort, QStringLiteral("x1-"));
        QCOMPARE(dialog.EdFTPServerPort->text(), QStringLiteral("221"));
        tests::HelpRecorder help;
        // F1 must make exactly one help request, with context 10124.
        QTest::keyClick(&dialog, Qt::Key_F1);
        QCOMPARE(help.Requests().size(), 1);
        QCOMPARE(help.Requests()[0].context, 10124);
    }

    // On OK with nothing changed, all five keys are written under the section in this order, with
    // the default values. Comparing the whole line list also rules out extra keys.
    void okWithoutChangesWritesAllFiveKeysInOrder() {
        TDlgOptions& dialog = ShownDialog();
        QCOMPARE(dialog.EdFTPServerPort->text(), QStringLiteral("22"));
        QCOMPARE(dialog.LblRootDirectory->text(), DataFolder());
        dialog.BtnOK->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(SettingsLines(), (QStringList{QStringLiteral("[GENERAL]"), QStringLiteral("PortNumber=22"),
                                               QStringLiteral("RootDirectory=") + DataFolder(),
                                               QStringLiteral("EnableWedgeScanner=0"), QStringLiteral("SuffixOption=1"),
                                               QStringLiteral("FormatForExcel=0")}));
    }

    // The wedge scanner tab is hidden, yet its controls are still loaded from the file and written
    // back on OK. SuffixOption=0 is kept rather than reset to its default of 1.
    void hiddenPageCarriesItsSettings() {
        WriteSettings({QStringLiteral("EnableWedgeScanner=1"), QStringLiteral("SuffixOption=0"),
                       QStringLiteral("FormatForExcel=1")});
        TDlgOptions& dialog = ShownDialog();
        QVERIFY(dialog.CheckBoxEnableWedgeScanner->isChecked());
        QVERIFY(dialog.CheckBoxFormatForExcel->isChecked());
        dialog.BtnOK->click();
        QCOMPARE(TFrmIniFile::IniGetEnableWedgeScanner(), true);
        QCOMPARE(TFrmIniFile::IniGetSuffixOption(), 0);
        QCOMPARE(TFrmIniFile::IniGetFormatForExcel(), true);
    }

    // Rows give the stored SuffixOption, the radio item shown checked, and the value stored after
    // OK. A stored 7 checks the Tab item, which stores back as 2. Negative values check nothing
    // and store -1. A stored 0 checks None.
    void suffixOptionLimitedToGroup_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("checkedItem");
        QTest::addColumn<int>("storedBack");
        QTest::newRow("7 shows Tab") << 7 << "Tab" << 2;
        QTest::newRow("-5 shows none") << -5 << "" << -1;
        QTest::newRow("-1 shows none") << -1 << "" << -1;
        QTest::newRow("0 shows None") << 0 << "None" << 0;
    }
    void suffixOptionLimitedToGroup() {
        QFETCH(int, stored);
        QFETCH(QString, checkedItem);
        WriteSettings({QStringLiteral("SuffixOption=%1").arg(stored)});
        TDlgOptions& dialog = ShownDialog();
        QString checked;
        // The text stays empty when no radio button in the group is checked.
        for (QRadioButton* button : dialog.RadioGroupSuffix->findChildren<QRadioButton*>())
            if (button->isChecked()) checked = button->text();
        QCOMPARE(checked, checkedItem);
        dialog.BtnOK->click();
        QTEST(TFrmIniFile::IniGetSuffixOption(), "storedBack");
    }

    // The typed port goes to the file as it is, without a range check: 0 and 99999 are stored just
    // like 2222.
    void portStoredUnchanged_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("99999") << "99999" << 99999;
        QTest::newRow("2222") << "2222" << 2222;
    }
    void portStoredUnchanged() {
        QFETCH(QString, typed);
        TDlgOptions& dialog = ShownDialog();
        // The field is cleared first because it already holds the stored or default port.
        dialog.EdFTPServerPort->clear();
        QTest::keyClicks(dialog.EdFTPServerPort, typed);
        dialog.BtnOK->click();
        QTEST(TFrmIniFile::IniGetPortNumber(), "stored");
    }

    // An empty port cannot be converted. The only box shown is the integer error, yet the dialog
    // is still accepted and closed, and no settings file is written at all.
    void emptyPortFailsWithNothingStored() {
        tests::MessageRecorder& messages = *m_messages;
        TDlgOptions& dialog = ShownDialog();
        dialog.EdFTPServerPort->clear();
        dialog.BtnOK->click();
        QCOMPARE(messages.Messages().size(), 1);
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Error);
        QCOMPARE(messages.Messages()[0].text, QStringLiteral("'' is not a valid integer value"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!QFile::exists(SettingsPath()));
    }

    // A settings file that cannot be written: the failure is shown and the dialog still closes.
    void failedWriteIsReported() {
        // A folder at the settings path keeps the file from being opened for writing.
        QVERIFY(QDir().mkpath(SettingsPath()));
        TDlgOptions& dialog = ShownDialog();
        dialog.BtnOK->click();
        // The folder is removed before the checks. A failed check returns early, and init's
        // QFile::remove would not clear a folder for later tests.
        QDir(SettingsPath()).removeRecursively();
        QCOMPARE(m_messages->Messages().size(), 1);
        QCOMPARE(m_messages->Messages()[0].icon, platform::ui::Icon::Error);
        QVERIFY(m_messages->Messages()[0].text.startsWith(QStringLiteral("Unable to write to ")));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // The edited port must neither reach the file nor survive a new showing. Showing the dialog
    // again reloads 2222 from the file.
    void cancelStoresNothing() {
        WriteSettings({QStringLiteral("PortNumber=2222")});
        TDlgOptions& dialog = ShownDialog();
        dialog.EdFTPServerPort->setText(QStringLiteral("2500"));
        dialog.BtnCancel->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(TFrmIniFile::IniGetPortNumber(), 2222);
        dialog.show();
        QCOMPARE(dialog.EdFTPServerPort->text(), QStringLiteral("2222"));
    }

    void escapeStoresNothing() {
        TDlgOptions& dialog = ShownDialog();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(SettingsPath()));
    }

    // The picker is answered with a folder that does not exist, and the question about creating it
    // with Yes. The folder is made at once, before OK. Cancel then leaves the stored root at its
    // default, and no settings file is written.
    void pickedNewFolderIsCreatedAtOnce() {
        const QString picked = tests::Home().Path() + QStringLiteral("/picked/new root");
        tests::FileDialogRecorder dialogs;
        tests::MessageRecorder& messages = *m_messages;
        dialogs.QueueAnswer(picked);
        messages.QueueAnswer(platform::ui::Answer::Yes);
        TDlgOptions& dialog = ShownDialog();
        dialog.BitBtn1->click();
        QCOMPARE(dialogs.Requests().size(), 1);
        // The picker opens in the root the dialog currently shows.
        QCOMPARE(dialogs.Requests()[0].startFolder, DataFolder());
        QCOMPARE(messages.Messages().size(), 1);
        QCOMPARE(messages.Messages()[0].buttons, platform::ui::Buttons::YesNo);
        QVERIFY(QFileInfo(picked).isDir());
        QCOMPARE(dialog.LblRootDirectory->text(), picked);
        dialog.BtnCancel->click();
        QCOMPARE(TFrmIniFile::IniGetRootDirectory(), DataFolder());
        QVERIFY(!QFile::exists(SettingsPath()));
    }

    // The first folder picked is missing and the question is answered No, so the picker opens a
    // second time and the existing home folder is taken. Only one box appears, because the second
    // folder needs no question.
    void pickerAnsweredNoOpensAgain() {
        const QString missing = tests::Home().Path() + QStringLiteral("/picked/missing");
        const QString existing = tests::Home().Path();
        tests::FileDialogRecorder dialogs;
        tests::MessageRecorder& messages = *m_messages;
        dialogs.QueueAnswer(missing);
        dialogs.QueueAnswer(existing);
        messages.QueueAnswer(platform::ui::Answer::No);
        TDlgOptions& dialog = ShownDialog();
        dialog.BitBtn1->click();
        QCOMPARE(dialogs.Requests().size(), 2);
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(dialog.LblRootDirectory->text(), existing);
        dialog.BtnOK->click();
        QCOMPARE(TFrmIniFile::IniGetRootDirectory(), existing);
    }

    // The dialog opens small enough for a small screen.
    void fitsSmallScreens_data() {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1024x600") << QSize(1024, 600);
    }
    void fitsSmallScreens() {
        QFETCH(QSize, screen);
        TDlgOptions& dialog = ShownDialog();
        // Pending events are processed so that the layout is final before it is measured.
        // TooLargeFor returns an empty string on success and a description otherwise, and that
        // description becomes the failure text.
        QCoreApplication::processEvents();
        QVERIFY2(tests::TooLargeFor(&dialog, screen).isEmpty(), qPrintable(tests::TooLargeFor(&dialog, screen)));
    }

    // A long root folder neither widens the dialog beyond the screen nor pushes its buttons out
    // of their corner, at any showing and after a longer folder is picked; the folder stays
    // reachable whole from the first opening.
    void longRootFolderKeepsTheDialogUsable() {
        // Runs after every showing or pick. Each helper returns an empty string when its check
        // passes, and its text otherwise.
        const auto checkUsable = [](TDlgOptions& dialog, const QString& root) {
            QCoreApplication::processEvents();  // the window settles its layout
            QVERIFY2(tests::OffScreen(&dialog).isEmpty(), qPrintable(tests::OffScreen(&dialog)));
            QVERIFY2(tests::NotInCorner(dialog.BtnCancel, Qt::BottomRightCorner).isEmpty(),
                     qPrintable(tests::NotInCorner(dialog.BtnCancel, Qt::BottomRightCorner)));
            QCOMPARE(dialog.LblRootDirectory->text(), root);
            QCOMPARE(tests::ReachableText(dialog.LblRootDirectory), root);
        };
        // Segments of 23 characters are added to the home path until it holds at least 250
        // characters.
        QString longRoot = tests::Home().Path();
        while (longRoot.size() < 250) longRoot += QStringLiteral("/a folder of the server");
        const QString longerRoot = longRoot + QStringLiteral("/and one more folder below it");
        // mkpath also creates longRoot, because longRoot is the parent of longerRoot.
        QVERIFY(QDir().mkpath(longerRoot));

        TDlgOptions& dialog = ShownDialog();
        checkUsable(dialog, DataFolder());
        // Kept for the last check: after the long folders, showing the default root again must
        // give back the very first size.
        const QSize firstSize = dialog.size();
        // reject only hides the dialog, so the same object is shown again below and reloads its
        // settings.
        dialog.reject();

        WriteSettings({QStringLiteral("RootDirectory=") + longRoot});
        dialog.show();
        checkUsable(dialog, longRoot);
        tests::FileDialogRecorder dialogs;
        dialogs.QueueAnswer(longerRoot);
        dialog.BitBtn1->click();
        checkUsable(dialog, longerRoot);
        dialog.reject();

        // Without a file, the next showing falls back to the default data folder.
        RemoveSettings();
        dialog.show();
        checkUsable(dialog, DataFolder());
        QCOMPARE(dialog.size(), firstSize);
    }

    // Through the real picker: a typed folder that does not exist is asked about and created.
    void typedMissingFolderThroughTheRealPicker() {
        const QString typed = tests::Home().Path() + QStringLiteral("/picked/typed root");
        TDlgOptions& dialog = ShownDialog();
        // The real picker's FolderName field is filled and Enter is pressed. The creation question
        // is then answered by the test's message recorder, with no answer queued.
        tests::OnNextModalDialog([&](QDialog* picker) { tests::TypeAndPressEnter(picker, QStringLiteral("FolderName"), typed); });
        dialog.BitBtn1->click();
        QCOMPARE(m_messages->Texts(), QStringList{QStringLiteral("The specified directory does not exist. Create it?")});
        QVERIFY(QFileInfo(typed).isDir());
        QCOMPARE(dialog.LblRootDirectory->text(), typed);
    }

    // No answer is queued, so the one picker request brings back no folder and the label keeps the
    // data folder.
    void pickerCancelledKeepsFolder() {
        tests::FileDialogRecorder dialogs;
        TDlgOptions& dialog = ShownDialog();
        dialog.BitBtn1->click();
        QCOMPARE(dialogs.Requests().size(), 1);
        QCOMPARE(dialog.LblRootDirectory->text(), DataFolder());
    }
};

// The class is run as the program's main. The moc include provides the meta-object code that
// Q_OBJECT needs for a class declared in a .cpp file.
TALLYFOX_TEST_MAIN(TestServerOptionsDialog)
#include "test_server_options_dialog.moc"
