/*
 * Exercises the options dialog with Qt Test, checking what it shows, what it refuses and what it
 * writes to the settings file. `init` deletes the settings file and builds a fresh dialog before
 * each test, so every test starts from the built-in defaults. Tests change widgets, press OK,
 * Cancel, Enter or the picker buttons, then read the results back through the `TFrmIniFile`
 * getters or the raw file. Recorders from the test support code capture message boxes, file
 * dialogs and help calls while a test runs. `initTestCase` creates the work folders and the global
 * SFTP form once, before any dialog exists, and `cleanupTestCase` deletes that form.
 */
#include "common/FormIniFile.h"
#include "pcapp/DlogOptions.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/RunGuard.h"
#include "platform/shell/Paths.h"
#include "platform/text/TextCodec.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowChecks.h"

#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>
#include <memory>

using platform::ui::Icon;

namespace {

// The path comes from the settings scheme itself, so the tests delete, inspect and break the same
// file the dialog writes.
QString SettingsFile() { return TFrmIniFile::Scheme().IniFilePath(); }

// The keys of the settings file in the order they stand in it.
QStringList KeysInFile() {
    // A missing or unreadable file yields an empty list, so a test that expects keys fails on its
    // comparison rather than on the read.
    QFile file(SettingsFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList keys;
    // The file is decoded from ANSI and split into lines. Lines without '=' (such as section
    // headers) are skipped, and a line like "BarcodePos=1" contributes "BarcodePos", so the list
    // keeps the file's own order.
    for (const QString& line : platform::text::SplitLines(platform::text::AnsiToUnicode(file.readAll())))
        if (line.contains(u'=')) keys << line.section(u'=', 0, 0);
    return keys;
}

}  // namespace

// Holds one dialog per test function. Settings on disk are reset by deleting the file, and widget
// state is reset by rebuilding the dialog, so nothing carries from one test to the next.
class TestOptionsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TDlgOptions> dlg;

    // Shows the dialog as the active window, so focus moves arrive as they would for a person.
    void ShowActive() {
        // A focus-out check only fires in the active window, so the dialog is shown and made
        // active first. `qWaitForWindowActive` fails the test if the window never becomes active.
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    }

    // Moves the focus from edit to another control and lets the check run.
    static void Leave(QLineEdit* edit, QWidget* next) {
        // The edit is focused first so that moving away really leaves it. Each `setFocus` is
        // followed by `processEvents` so the focus-in and focus-out events, and any check they
        // start, are handled before the caller asserts.
        edit->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        next->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        // Creates the upload, download, archive and export folders, so the default export path
        // shown by the dialog exists.
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        // The global SFTP form is created once for all tests, before any dialog, and the
        // connection tests check it stays hidden.
        FrmSFTPClientIPWorks = new TFrmSFTPClientIPWorks;
    }
    void cleanupTestCase() { delete FrmSFTPClientIPWorks; }

    void init() {
        // With no file, the dialog must show its defaults, and several tests assert that merely
        // showing or checking never creates the file.
        QFile::remove(SettingsFile());
        dlg = std::make_unique<TDlgOptions>();
    }
    void cleanup() { dlg.reset(); }

    void showsDefaults() {
        dlg->show();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(dlg->PageControl1->currentWidget(), dlg->TabSheet1);
        QCOMPARE(dlg->PageControl1->tabText(0), QStringLiteral("General "));
        QCOMPARE(dlg->PageControl1->tabText(3), QStringLiteral("FTP Settings "));
        QCOMPARE(dlg->RadioGroupAfterImport->ItemIndex(), 0);
        // The default import path is the file-system root written with native separators.
        QCOMPARE(dlg->LblImportPath->text(), QDir::toNativeSeparators(QDir::rootPath()));
        QCOMPARE(dlg->EditImportFileName->text(), QStringLiteral("Items.csv"));
        QCOMPARE(dlg->LblExportPath->text(), TFrmIniFile::GetExportDir());
        QCOMPARE(dlg->RadioGroupExportFilenameOption->ItemIndex(), 0);
        QCOMPARE(dlg->EditExportFileName->text(), QStringLiteral("Export.csv"));
        QVERIFY(!dlg->CheckBoxOverwriteExportFile->isChecked());

        // These three lists are parallel, indexed by kind: barcode checked at position 1, count
        // quantity checked at 2, and every other kind unchecked at 0.
        const QList<QCheckBox*> kinds{dlg->CheckBoxExportBarcode, dlg->CheckBoxExportDesc, dlg->CheckBoxExportPrice,
                                      dlg->CheckBoxExportSoH, dlg->CheckBoxExportCountQty, dlg->CheckBoxExportUserField};
        const QList<QLineEdit*> positions{dlg->EditPosBarcode, dlg->EditPosDesc, dlg->EditPosPrice,
                                          dlg->EditPosSoH,     dlg->EditPosQty,  dlg->EditPosUserField};
        const QList<bool> checked{true, false, false, false, true, false};
        const QStringList texts{"1", "0", "0", "0", "2", "0"};
        for (int i = 0; i < kinds.size(); ++i) {
            QCOMPARE(kinds[i]->isChecked(), checked[i]);
            QCOMPARE(positions[i]->text(), texts[i]);
        }
        for (QCheckBox* box : {dlg->CheckBoxDoubleQuotes, dlg->CheckBoxEqualsSign, dlg->CheckBoxDoubleQuotesUserField,
                               dlg->CheckBoxEqualsSignUserField})
            QVERIFY(!box->isChecked());

        // The disabled controls with every setting at its default, and only those.
        QList<QWidget*> disabled;
        // Only named widgets count. Children of a tab bar are skipped, so the tab bar's own
        // buttons do not enter the list.
        for (QWidget* w : dlg->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !w->isEnabled() && !qobject_cast<QTabBar*>(w->parentWidget())) disabled << w;
        const QList<QWidget*> expected{dlg->CheckBoxExportBarcode,        dlg->CheckBoxEqualsSign,
                                       dlg->CheckBoxEqualsSignUserField,  dlg->GroupBoxFixedFilenameOptions,
                                       dlg->EditExportFileName,           dlg->CheckBoxOverwriteExportFile,
                                       dlg->Label1};
        // Checking containment both ways makes an extra disabled control fail just as a missing
        // one does, and the failure message names the widget.
        for (QWidget* w : expected) QVERIFY2(disabled.contains(w), qPrintable(w->objectName()));
        for (QWidget* w : disabled) QVERIFY2(expected.contains(w), qPrintable(w->objectName()));
        QCOMPARE(disabled.size(), expected.size());

        QCOMPARE(dlg->EditFTPTimerSecs->text(), QStringLiteral("0"));
        QCOMPARE(dlg->EdFTPServerAddr->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(dlg->EdFTPServerPort->text(), QStringLiteral("22"));
        QCOMPARE(dlg->EdFTPUsername->text(), QStringLiteral("Harborvision"));
        QCOMPARE(dlg->EdFTPPassword->text(), QStringLiteral("Hollowbright5816"));
        // The password edit masks its text, one asterisk per character, while `text()` still
        // returns it whole.
        QCOMPARE(dlg->EdFTPPassword->displayText(), QStringLiteral("****************"));
        QCOMPARE(dlg->EdFTPServerPath->text(), QStringLiteral("Tallyfox"));
        // Showing the dialog reads the defaults without writing them.
        QVERIFY(!QFile::exists(SettingsFile()));
    }

    void okWritesEverySettingWithTheIntervalLast() {
        tests::MessageRecorder boxes;
        dlg->show();
        dlg->CheckBoxExportUserField->setChecked(true);
        dlg->EditPosUserField->setText(QStringLiteral("7"));
        dlg->EditUserFieldValue->setText(QStringLiteral("Shop 4"));
        // Out-of-range numbers are not refused on OK: port 99999 and interval 999999 are stored
        // and read back unchanged.
        dlg->EdFTPServerPort->setText(QStringLiteral("99999"));
        dlg->EditFTPTimerSecs->setText(QStringLiteral("999999"));
        dlg->EdFTPPassword->setText(QStringLiteral("s3cret"));
        // The click validates and writes synchronously, so the assertions below see the finished
        // file.
        dlg->BtnOK->click();

        QVERIFY(boxes.Messages().isEmpty());
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QVERIFY(!dlg->isVisible());
        const QStringList expected{
            "WriteCountQtyToFile", "WriteDescToFile",  "WritePriceToFile",         "WriteSOHQtyToFile",
            "WriteUserFieldToFile", "BarcodePos",      "DescPos",                  "PricePos",
            "SOHQtyPos",           "CountQtyPos",      "UserFieldPos",             "UserFieldValue",
            "ImportPath",          "ImportFilename",   "ExportPath",               "ImportOption",
            "UseDoubleQuotes",     "UseEqualsSign",    "UseDoubleQuotesUserField", "UseEqualsSignUserField",
            "ExportFilenameOption", "ExportFilename",  "OverwriteExportFile",      "FTPServerAddr",
            "FTPServerPort",       "FTPUsername",      "FTPPassword",              "FTPServerPath",
            "FTPTimerSecs"};
        // The whole ordered list is compared, so a reordered, missing or extra key fails;
        // `FTPTimerSecs` must come last.
        QCOMPARE(KeysInFile(), expected);
        QVERIFY(TFrmIniFile::IniGetWriteUserFieldToFile());
        QCOMPARE(TFrmIniFile::IniGetUserFieldPos(), 7);
        QCOMPARE(TFrmIniFile::IniGetUserFieldValue(), QStringLiteral("Shop 4"));
        QCOMPARE(TFrmIniFile::IniGetFTPServerPort(), 99999);
        QCOMPARE(TFrmIniFile::IniGetFTPTimerSecs(), 999999);
        QCOMPARE(TFrmIniFile::IniGetFTPPassword(), QStringLiteral("s3cret"));
        // The export path is written even though it was never changed, and it equals the default
        // export folder.
        QCOMPARE(TFrmIniFile::IniGetExportPath(), TFrmIniFile::GetExportDir());
    }

    void refusedWriteIsShownAndTheDialogCloses() {
        tests::MessageRecorder boxes;
        // A folder at the file's own path makes the write fail.
        QVERIFY(QDir().mkpath(SettingsFile()));  // a folder where the settings file belongs
        dlg->show();
        dlg->BtnOK->click();
        // `init` removes the path with `QFile::remove`, which cannot delete a folder, so the
        // folder is removed here before any assertion can end the test.
        QDir(SettingsFile()).removeRecursively();
        QCOMPARE(boxes.Texts(), QStringList{"Unable to write to " + SettingsFile()});
        QCOMPARE(boxes.Messages().first().icon, Icon::Error);
        // A failed write is reported, but the dialog still closes as accepted.
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QVERIFY(!dlg->isVisible());
    }

    // Which checked kinds may share a position. Columns: the kinds checked besides barcode and
    // count quantity (d description, p price, s stock on hand, u user field), and the positions
    // of barcode, description, price, stock on hand, count quantity and user field.
    void duplicateCheck_data() {
        QTest::addColumn<QString>("alsoChecked");
        QTest::addColumn<QStringList>("positions");
        QTest::addColumn<bool>("accepted");
        // Barcode at 1 and count quantity at 2 are checked by default, and the unchecked kinds at
        // 0 do not clash with each other.
        QTest::newRow("defaults") << "" << QStringList{"1", "0", "0", "0", "2", "0"} << true;
        // Description and price are both checked at 0, so they collide.
        QTest::newRow("two newly checked at 0") << "dp" << QStringList{"1", "0", "0", "0", "2", "0"} << false;
        // Price at 2 matches count quantity, and user field at 1 matches barcode, but both are
        // unchecked, so neither counts.
        QTest::newRow("unchecked kind shares") << "" << QStringList{"1", "0", "2", "0", "2", "1"} << true;
        // Barcode alone at 0 collides with nothing checked.
        QTest::newRow("one checked at 0") << "" << QStringList{"0", "0", "0", "0", "2", "0"} << true;
        QTest::newRow("user field on barcode") << "u" << QStringList{"5", "0", "0", "0", "2", "5"} << false;
        // "$A" is read as hex 10, the same number as stock on hand's "10", so positions are
        // compared as numbers, not as text.
        QTest::newRow("same value, other spelling") << "s" << QStringList{"$A", "0", "0", "10", "2", "0"} << false;
    }
    void duplicateCheck() {
        QFETCH(QString, alsoChecked);
        QFETCH(QStringList, positions);
        QFETCH(bool, accepted);
        tests::MessageRecorder boxes;
        dlg->show();
        // Each checkbox follows its letter in the row. Barcode and count quantity keep their
        // default checks.
        dlg->CheckBoxExportDesc->setChecked(alsoChecked.contains(u'd'));
        dlg->CheckBoxExportPrice->setChecked(alsoChecked.contains(u'p'));
        dlg->CheckBoxExportSoH->setChecked(alsoChecked.contains(u's'));
        dlg->CheckBoxExportUserField->setChecked(alsoChecked.contains(u'u'));
        const QList<QLineEdit*> edits{dlg->EditPosBarcode, dlg->EditPosDesc, dlg->EditPosPrice,
                                      dlg->EditPosSoH,     dlg->EditPosQty,  dlg->EditPosUserField};
        for (int i = 0; i < edits.size(); ++i) edits[i]->setText(positions[i]);
        dlg->BtnOK->click();

        if (accepted) {
            QVERIFY(boxes.Messages().isEmpty());
            QVERIFY(!dlg->isVisible());
            const QList<int> stored{TFrmIniFile::IniGetBarcodePos(), TFrmIniFile::IniGetDescPos(),
                                    TFrmIniFile::IniGetPricePos(),   TFrmIniFile::IniGetSOHQtyPos(),
                                    TFrmIniFile::IniGetCountQtyPos(), TFrmIniFile::IniGetUserFieldPos()};
            // Accepted rows store the parsed value of every position edit, unchecked kinds
            // included. For example, "$A" would be stored as 10.
            for (int i = 0; i < edits.size(); ++i) QCOMPARE(stored[i], platform::text::StrToIntDef(positions[i], -1));
        } else {
            QCOMPARE(boxes.Texts(), QStringList{"Invalid field positions - duplicate entry"});
            QCOMPARE(boxes.Messages().first().icon, Icon::Error);
            // On a refusal the dialog stays open, the typed text is left as entered, and nothing
            // is written.
            QVERIFY(dlg->isVisible());
            QCOMPARE(dlg->EditPosBarcode->text(), positions[0]);
            QVERIFY(!QFile::exists(SettingsFile()));
        }
    }

    void numericCheckOnLeaving_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        // Empty text, a letter and a trailing blank fail, while a leading blank, a plus sign and a
        // leading zero pass.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letter") << "a" << false;
        QTest::newRow("trailing blank") << "5 " << false;
        QTest::newRow("leading blank") << " 5" << true;
        QTest::newRow("plus") << "+5" << true;
        QTest::newRow("leading zero") << "05" << true;
        // Both the '$' and the 'x' hex prefixes count as numeric.
        QTest::newRow("dollar hex") << "$F" << true;
        QTest::newRow("x hex") << "x1" << true;
        // A negative number fails, but "-0" parses as zero and passes.
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("minus zero") << "-0" << true;
        // 100 is refused as a position, even though it is a whole number.
        QTest::newRow("above 99 from the file") << "100" << false;
    }
    void numericCheckOnLeaving() {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        tests::MessageRecorder boxes;
        ShowActive();
        // The page is chosen before focusing so the edit is visible and can take focus.
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet4);
        dlg->EditPosDesc->setFocus();
        dlg->EditPosDesc->setText(text);
        Leave(dlg->EditPosDesc, dlg->EditUserFieldValue);

        if (passes) {
            QVERIFY(boxes.Messages().isEmpty());
            // When the check passes, focus moves on to the next control.
            QVERIFY(dlg->EditUserFieldValue->hasFocus());
        } else {
            QCOMPARE(boxes.Texts(), QStringList{"Invalid entry - must be numeric"});
            QCOMPARE(boxes.Messages().first().icon, Icon::Error);
            // When the check fails, focus is returned to the edit after the box.
            QVERIFY(dlg->EditPosDesc->hasFocus());
        }
        // The leave check never writes settings.
        QVERIFY(!QFile::exists(SettingsFile()));
    }

    void leavingForAnotherPageComesBack() {
        tests::MessageRecorder boxes;
        ShowActive();
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet4);
        dlg->EditPosPrice->setFocus();
        QCoreApplication::processEvents();
        dlg->EditPosPrice->setText(QStringLiteral("z"));
        // Switching pages takes focus away from the edit, which starts the check; the refusal
        // brings back both the page and the focus.
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet2);
        QCoreApplication::processEvents();

        QCOMPARE(boxes.Texts(), QStringList{"Invalid entry - must be numeric"});
        QCOMPARE(dlg->PageControl1->currentWidget(), dlg->TabSheet4);
        QVERIFY(dlg->EditPosPrice->hasFocus());
    }

    // Enter presses OK without leaving the edit; nothing is stored from an entry that is no
    // whole number, in a position edit or in the port and interval edits.
    void okRefusesEntriesThatAreNoNumber_data() {
        QTest::addColumn<QString>("editName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // An unchecked kind's position is still checked, with the same message as a position
        // check.
        QTest::newRow("position of an unchecked kind") << "EditPosSoH" << "q" << "Invalid entry - must be numeric";
        QTest::newRow("negative position") << "EditPosBarcode" << "-3" << "Invalid entry - must be numeric";
        // The port and interval edits fail integer conversion instead, so their message quotes the
        // empty text.
        QTest::newRow("empty interval") << "EditFTPTimerSecs" << "" << "'' is not a valid integer value";
        QTest::newRow("empty port") << "EdFTPServerPort" << "" << "'' is not a valid integer value";
    }
    void okRefusesEntriesThatAreNoNumber() {
        QFETCH(QString, editName);
        QFETCH(QString, text);
        QFETCH(QString, message);
        tests::MessageRecorder boxes;
        ShowActive();
        auto* edit = dlg->findChild<QLineEdit*>(editName);
        QVERIFY(edit);
        // The current page need not hold the edit: after the refusal, focus is back in the edit.
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet1);
        edit->setText(text);
        // Return goes to the dialog's default button, so OK runs without any focus-out check
        // first.
        QTest::keyClick(dlg.get(), Qt::Key_Return);
        QCoreApplication::processEvents();

        QCOMPARE(boxes.Texts(), QStringList{message});
        QVERIFY(dlg->isVisible());
        QVERIFY(edit->hasFocus());
        QVERIFY(!QFile::exists(SettingsFile()));
    }

    void equalsSignFollowsDoubleQuotes() {
        dlg->show();
        // The equals-sign box is enabled only while its double-quotes box is checked.
        dlg->CheckBoxDoubleQuotes->click();
        QVERIFY(dlg->CheckBoxEqualsSign->isEnabled());
        dlg->CheckBoxEqualsSign->click();
        // Unchecking double quotes disables the equals sign but keeps its check mark.
        dlg->CheckBoxDoubleQuotes->click();
        QVERIFY(!dlg->CheckBoxEqualsSign->isEnabled());
        QVERIFY(dlg->CheckBoxEqualsSign->isChecked());
        dlg->CheckBoxDoubleQuotesUserField->click();
        QVERIFY(dlg->CheckBoxEqualsSignUserField->isEnabled());
        // The user-field pair works on its own and does not re-enable the other equals sign.
        QVERIFY(dlg->CheckBoxEqualsSign->isEnabled() == false);
        dlg->BtnOK->click();
        // A disabled but checked equals-sign box is still stored as true.
        QVERIFY(!TFrmIniFile::IniGetUseDoubleQuotes());
        QVERIFY(TFrmIniFile::IniGetUseEqualsSign());
        QVERIFY(TFrmIniFile::IniGetUseDoubleQuotesUserField());
        QVERIFY(!TFrmIniFile::IniGetUseEqualsSignUserField());

        // Loaded back: the equals sign keeps its mark while disabled.
        dlg->show();
        QVERIFY(!dlg->CheckBoxEqualsSign->isEnabled());
        QVERIFY(dlg->CheckBoxEqualsSign->isChecked());
        QVERIFY(dlg->CheckBoxEqualsSignUserField->isEnabled());
    }

    void fixedFilenameGroupFollowsTheChoice() {
        dlg->show();
        // The radio buttons are taken in `findChildren` order, with index 1 as the fixed filename
        // and index 0 as multiple files, which matches `tefoMultiple` as the default index 0.
        auto* fixed = dlg->RadioGroupExportFilenameOption->findChildren<QRadioButton*>().at(1);
        auto* multiple = dlg->RadioGroupExportFilenameOption->findChildren<QRadioButton*>().at(0);
        fixed->click();
        for (QWidget* w : {static_cast<QWidget*>(dlg->GroupBoxFixedFilenameOptions), static_cast<QWidget*>(dlg->EditExportFileName),
                           static_cast<QWidget*>(dlg->CheckBoxOverwriteExportFile)})
            QVERIFY(w->isEnabled());
        dlg->EditExportFileName->setText(QStringLiteral("Counts.csv"));
        dlg->CheckBoxOverwriteExportFile->setChecked(true);
        // Choosing multiple files disables the fixed-name controls, but their values are still
        // stored on OK.
        multiple->click();
        QVERIFY(!dlg->GroupBoxFixedFilenameOptions->isEnabled());
        QVERIFY(!dlg->EditExportFileName->isEnabled());
        dlg->BtnOK->click();
        QCOMPARE(TFrmIniFile::IniGetExportFilenameOption(), tefoMultiple);
        QCOMPARE(TFrmIniFile::IniGetExportFilename(), QStringLiteral("Counts.csv"));
        QVERIFY(TFrmIniFile::IniGetOverwriteExportFile());

        // Storing the fixed option directly before showing checks that loading enables the group
        // as well.
        TFrmIniFile::IniSetExportFilenameOption(tefoFixed);
        dlg->show();
        QVERIFY(dlg->GroupBoxFixedFilenameOptions->isEnabled());
        QVERIFY(dlg->EditExportFileName->isEnabled());
    }

    void closingWithoutOkStoresNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    void closingWithoutOkStoresNothing() {
        QFETCH(QString, how);
        tests::MessageRecorder boxes;
        // Writing one setting first creates the file with a non-default value, giving bytes to
        // compare later.
        TFrmIniFile::IniSetFTPServerAddr(QStringLiteral("scanner-host"));
        const QByteArray before = [] {
            QFile f(SettingsFile());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        ShowActive();
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet2);
        dlg->EdFTPServerAddr->setText(QStringLiteral("elsewhere"));
        // Closing does not run the numeric check, so no box appears.
        dlg->EditPosQty->setText(QStringLiteral("x"));  // an entry that would be refused
        dlg->CheckBoxExportDesc->setChecked(true);
        if (how == "cancel") dlg->BtnCancel->click();
        else if (how == "escape") QTest::keyClick(dlg.get(), Qt::Key_Escape);
        else dlg->close();
        QCoreApplication::processEvents();

        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        QVERIFY(boxes.Messages().isEmpty());
        QFile f(SettingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A byte-for-byte match shows that no setting was written on the way out.
        QCOMPARE(f.readAll(), before);

        // Shown again: the stored values, on the page last shown.
        dlg->show();
        // The page control is not reset on showing, so the page last used is still current.
        QCOMPARE(dlg->PageControl1->currentWidget(), dlg->TabSheet2);
        QCOMPARE(dlg->EdFTPServerAddr->text(), QStringLiteral("scanner-host"));
        // Typed values are discarded on showing: count quantity is back to its stored 2.
        QCOMPARE(dlg->EditPosQty->text(), QStringLiteral("2"));
        QVERIFY(!dlg->CheckBoxExportDesc->isChecked());
    }

    void storedChoiceOutOfRange_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // A stored choice past the last item is shown as index 2, the last of the choices.
        QTest::newRow("above the last") << 7 << 2;
        // A negative stored choice selects no button (index -1).
        QTest::newRow("below 0") << -4 << -1;
    }
    void storedChoiceOutOfRange() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        TFrmIniFile::IniSetImportOption(stored);
        dlg->show();
        QCOMPARE(dlg->RadioGroupAfterImport->ItemIndex(), shown);
        // OK stores the index as shown, so the out-of-range value is replaced.
        dlg->BtnOK->click();
        QCOMPARE(TFrmIniFile::IniGetImportOption(), shown);
    }

    void folderPickers() {
        const QString stored = tests::Home().Path() + QStringLiteral("/items");
        const QString picked = tests::Home().Path() + QStringLiteral("/elsewhere");
        QDir().mkpath(stored);
        QDir().mkpath(picked);
        TFrmIniFile::IniSetImportPath(stored);
        tests::FileDialogRecorder dialogs;
        dlg->show();
        // Moving the working folder elsewhere lets the test see that picking a folder resets it.
        QDir::setCurrent(QDir::tempPath());

        dialogs.QueueAnswer(picked);
        dlg->BtnChangeImportPath->click();
        // A picked folder is shown with a trailing '/'.
        QCOMPARE(dlg->LblImportPath->text(), picked + u'/');
        // After a pick, the working folder is set to the program's folder.
        QCOMPARE(QDir::currentPath(), platform::shell::ProgramFolder());
        // Picking changes only the label; nothing is stored until OK.
        QCOMPARE(TFrmIniFile::IniGetImportPath(), stored);

        // Picked, then cancelled: the browser starts again at the stored folder and leaves it.
        dlg->BtnChangeImportPath->click();
        QCOMPARE(dlg->LblImportPath->text(), stored + u'/');
        // Both browses start at the stored folder, not at the folder the label showed after the
        // first pick.
        QCOMPARE(dialogs.Requests().size(), 2);
        for (const auto& request : dialogs.Requests()) {
            QCOMPARE(request.kind, platform::ui::FileDialogKind::SelectFolder);
            QCOMPARE(request.caption, QStringLiteral("Select Import Directory"));
            QCOMPARE(request.startFolder, stored);
        }

        // A root already ends in a separator; the export picker stores only with OK.
        dialogs.QueueAnswer(QStringLiteral("/"));
        dlg->BtnChangeExportPath->click();
        QCOMPARE(dialogs.Requests().last().caption, QStringLiteral("Select Export Directory"));
        QCOMPARE(dlg->LblExportPath->text(), QStringLiteral("/"));
        // OK stores the export root as picked and the import path as the label shows it, trailing
        // '/' included.
        dlg->BtnOK->click();
        QCOMPARE(TFrmIniFile::IniGetExportPath(), QStringLiteral("/"));
        QCOMPARE(TFrmIniFile::IniGetImportPath(), stored + u'/');
    }

    // The dialog opens small enough for a small screen, and can be made smaller still.
    void fitsSmallScreens_data() {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1024x600") << QSize(1024, 600);
    }
    void fitsSmallScreens() {
        QFETCH(QSize, screen);
        dlg->show();
        QCoreApplication::processEvents();
        // `TooLargeFor` returns an empty string when the dialog fits the screen size, and
        // otherwise a description used as the failure message.
        QVERIFY2(tests::TooLargeFor(dlg.get(), screen).isEmpty(), qPrintable(tests::TooLargeFor(dlg.get(), screen)));
        // A minimum height below the current height means the user can still shrink the dialog.
        QVERIFY(dlg->minimumSizeHint().height() < dlg->height());
    }

    // A long folder path neither widens the dialog beyond the screen nor pushes its buttons out
    // of their corners, at any showing and after a longer folder is picked; the path stays
    // reachable whole.
    void longFolderPathsKeepTheDialogUsable() {
        const auto checkUsable = [this](const QString& exportPath) {
            QCoreApplication::processEvents();  // the window settles its layout
            // Each helper returns an empty string on success and otherwise the reason, which
            // becomes the failure message.
            QVERIFY2(tests::OffScreen(dlg.get()).isEmpty(), qPrintable(tests::OffScreen(dlg.get())));
            QVERIFY2(tests::NotInCorner(dlg->BtnCancel, Qt::BottomRightCorner).isEmpty(),
                     qPrintable(tests::NotInCorner(dlg->BtnCancel, Qt::BottomRightCorner)));
            QVERIFY2(tests::NotInCorner(dlg->BtnHelp, Qt::BottomLeftCorner).isEmpty(),
                     qPrintable(tests::NotInCorner(dlg->BtnHelp, Qt::BottomLeftCorner)));
            QCOMPARE(dlg->LblExportPath->text(), exportPath);
            // The label must show the full path, and `ReachableText` must reach all of it.
            QCOMPARE(tests::ReachableText(dlg->LblExportPath), exportPath);
        };
        const QString shortPath = TFrmIniFile::GetExportDir();
        QString longPath = tests::Home().Path();
        while (longPath.size() < 250) longPath += QStringLiteral("/a folder of the stocktake");
        const QString longerPath = longPath + QStringLiteral("/and one more folder below it");
        // `mkpath` on the deeper path also creates `longPath`.
        QVERIFY(QDir().mkpath(longerPath));
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet4);

        dlg->show();
        checkUsable(shortPath);
        // A short path is shown whole, with nothing elided.
        QCOMPARE(dlg->LblExportPath->ShownText(), shortPath);
        const QSize shortSize = dlg->size();
        // `reject` hides the dialog, so the next `show` reloads the stored path.
        dlg->reject();

        TFrmIniFile::IniSetExportPath(longPath);
        dlg->show();
        checkUsable(longPath);
        tests::FileDialogRecorder dialogs;
        dialogs.QueueAnswer(longerPath);
        dlg->BtnChangeExportPath->click();
        // The newly picked folder is shown with a trailing separator.
        checkUsable(longerPath + u'/');
        dlg->reject();

        TFrmIniFile::IniSetExportPath(shortPath);
        dlg->show();
        checkUsable(shortPath);
        // With the short path back, the dialog returns to its first size instead of staying
        // widened.
        QCOMPARE(dlg->size(), shortSize);
    }

    // Through the real folder browser: a tree of the folders, OK and Cancel, and no button that
    // makes a folder.
    void folderBrowserThroughTheRealDialog() {
        const QString stored = tests::Home().Path() + QStringLiteral("/items");
        QVERIFY(QDir().mkpath(stored + QStringLiteral("/picked")));
        TFrmIniFile::IniSetImportPath(stored);
        dlg->show();
        QStringList buttons;
        QString startFolder;
        // The callback runs inside the folder browser's modal loop and makes its choice there.
        tests::OnNextModalDialog([&](QDialog* browser) {
            for (QAbstractButton* button : browser->findChildren<QAbstractButton*>())
                if (button->isVisible()) buttons << button->text().remove(u'&');
            auto* tree = browser->findChild<QTreeWidget*>(QStringLiteral("FolderTree"));
            // Rejecting when the tree or its current item is missing lets the browse end instead
            // of leaving the modal loop open.
            if (!tree || !tree->currentItem()) return browser->reject();
            QTreeWidgetItem* start = tree->currentItem();
            // The current item when the browser opens names its start folder.
            startFolder = start->text(0);
            start->setExpanded(true);
            for (int i = 0; i < start->childCount(); ++i)
                if (start->child(i)->text(0) == QStringLiteral("picked")) tree->setCurrentItem(start->child(i));
            // Return in the tree accepts the selected child folder.
            QTest::keyClick(tree, Qt::Key_Return);
        });
        dlg->BtnChangeImportPath->click();
        QCOMPARE(buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        QCOMPARE(startFolder, QStringLiteral("items"));
        // The accepted folder is shown with a trailing '/'.
        QCOMPARE(dlg->LblImportPath->text(), stored + QStringLiteral("/picked/"));
    }

    void folderPickerWithNoFolderKeepsTheLabel() {
        // This folder is never created.
        TFrmIniFile::IniSetImportPath(tests::Home().Path() + QStringLiteral("/gone"));
        tests::FileDialogRecorder dialogs;
        dlg->show();
        dlg->BtnChangeImportPath->click();
        // A stored folder that does not exist gives the browser an empty start folder.
        QCOMPARE(dialogs.Requests().first().startFolder, QString());
        // No answer is queued, so the browse is cancelled and the label keeps the stored path
        // without a separator added.
        QCOMPARE(dlg->LblImportPath->text(), tests::Home().Path() + QStringLiteral("/gone"));
    }

    void helpOnF1AndHelpButton() {
        tests::HelpRecorder help;
        ShowActive();
        dlg->PageControl1->setCurrentWidget(dlg->TabSheet2);
        dlg->EdFTPUsername->setFocus();
        QTest::keyClick(dlg->EdFTPUsername, Qt::Key_F1);
        dlg->BtnHelp->click();
        // F1 in an edit and the Help button each make one request, and both ask for the same
        // context number.
        QCOMPARE(help.Requests().size(), 2);
        for (const auto& request : help.Requests()) {
            QCOMPARE(request.command, platform::ui::HelpCommand::Context);
            QCOMPARE(request.context, 10124);
        }
        // Help leaves the dialog open.
        QVERIFY(dlg->isVisible());
    }

    // The test uses the stored settings, not what the edits hold, and leaves the working
    // folder on the server.
    void connectionTest_data() {
        QTest::addColumn<QString>("storedPassword");
        // A starred text is compared as a prefix because the error detail after it varies.
        QTest::addColumn<QStringList>("texts");  // a text ending in "*" is a prefix
        QTest::newRow("folder created") << tests::sftp::RunningServer::kPassword << QStringList{"Connected ok"};
        QTest::newRow("wrong password")
            << QStringLiteral("not-the-password")
            << QStringList{"Error connecting to SFTP Server:  *", "Failed to connect to SFTP Server!"};
    }
    void connectionTest() {
        QFETCH(QString, storedPassword);
        QFETCH(QStringList, texts);
        tests::sftp::RunningServer server;
        // Only the stored port, user and password are used, so the typed address and password
        // below change nothing.
        TFrmIniFile::IniSetFTPServerPort(server.Port());
        TFrmIniFile::IniSetFTPUsername(tests::sftp::RunningServer::kUser);
        TFrmIniFile::IniSetFTPPassword(storedPassword);
        tests::MessageRecorder boxes;
        dlg->show();
        dlg->EdFTPServerAddr->setText(QStringLiteral("typed.but.not.stored"));
        // The right password is typed but not stored, so the "wrong password" row still fails to
        // connect.
        dlg->EdFTPPassword->setText(tests::sftp::RunningServer::kPassword);
        dlg->ButtonTestSFTPConnection->click();

        QCOMPARE(boxes.Texts().size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            // Each text is compared as a prefix (star removed) or exactly, with the actual text as
            // the failure message.
            if (texts[i].endsWith(u'*')) QVERIFY2(boxes.Texts()[i].startsWith(texts[i].chopped(1)), qPrintable(boxes.Texts()[i]));
            else QCOMPARE(boxes.Texts()[i], texts[i]);
            // The stored password never appears in any box.
            QVERIFY(!boxes.Texts()[i].contains(storedPassword));
        }
        // A successful test gives a single box, and a failure gives two.
        const bool connected = texts.size() == 1;
        QCOMPARE(boxes.Messages().last().icon, connected ? Icon::Information : Icon::Error);
        // A successful connection leaves the default server-path folder created under the server's
        // root.
        QCOMPARE(QDir(server.Root() + QStringLiteral("/Tallyfox")).exists(), connected);
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QVERIFY(dlg->isVisible());
        // The typed address is not stored.
        QCOMPARE(TFrmIniFile::IniGetFTPServerAddr(), QStringLiteral("127.0.0.1"));
    }

    void connectionTestWaitsForARunToEnd() {
        tests::sftp::RunningServer server;
        TFrmIniFile::IniSetFTPServerPort(server.Port());
        TFrmIniFile::IniSetFTPUsername(tests::sftp::RunningServer::kUser);
        TFrmIniFile::IniSetFTPPassword(tests::sftp::RunningServer::kPassword);
        tests::MessageRecorder boxes;
        dlg->show();
        {
            // While this `TRunScope` object exists, the button click shows no box and creates no
            // folder on the server.
            const TRunScope run;
            dlg->ButtonTestSFTPConnection->click();
        }
        QVERIFY(boxes.Messages().isEmpty());
        QVERIFY(!QDir(server.Root() + QStringLiteral("/Tallyfox")).exists());
    }
};

TALLYFOX_TEST_MAIN(TestOptionsDialog)
#include "test_options_dialog.moc"
