#pragma once

#include "pcapp/RadioGroup.h"
#include "platform/ui/ElidedLabel.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

// The options dialog of the PC program: the only place where the user changes its settings.
// It keeps no settings of its own: every showing loads every control from the settings file,
// OK writes them all back, Cancel writes nothing.
class TDlgOptions : public QDialog {
    Q_OBJECT

public:
    explicit TDlgOptions(QWidget* parent = nullptr);

    static constexpr int kHelpContext = 10124;

    QFrame* Panel1;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    QPushButton* BtnHelp;
    QTabWidget* PageControl1;

    // "General "
    QWidget* TabSheet1;
    TRadioGroup* RadioGroupAfterImport;

    // "Item Import File "
    QWidget* TabSheet3;
    QLabel* Label2;
    QPushButton* BtnChangeImportPath;
    platform::ui::ElidedLabel* LblImportPath;
    QLabel* Label3;
    QLineEdit* EditImportFileName;

    // "Scanner Data Export File "
    QWidget* TabSheet4;
    QLabel* Label15;
    QPushButton* BtnChangeExportPath;
    platform::ui::ElidedLabel* LblExportPath;
    TRadioGroup* RadioGroupExportFilenameOption;
    QGroupBox* GroupBoxFixedFilenameOptions;
    QLabel* Label1;
    QLineEdit* EditExportFileName;
    QCheckBox* CheckBoxOverwriteExportFile;
    QGroupBox* GroupBox2;
    QLabel* Label5;
    QLabel* Label6;
    QCheckBox* CheckBoxExportBarcode;
    QCheckBox* CheckBoxExportDesc;
    QCheckBox* CheckBoxExportPrice;
    QCheckBox* CheckBoxExportSoH;
    QCheckBox* CheckBoxExportCountQty;
    QCheckBox* CheckBoxExportUserField;
    QLineEdit* EditPosBarcode;
    QLineEdit* EditPosDesc;
    QLineEdit* EditPosPrice;
    QLineEdit* EditPosSoH;
    QLineEdit* EditPosQty;
    QLineEdit* EditPosUserField;
    QLabel* Label7;
    QLineEdit* EditUserFieldValue;
    QLabel* Label4;
    QCheckBox* CheckBoxDoubleQuotes;
    QCheckBox* CheckBoxEqualsSign;
    QCheckBox* CheckBoxDoubleQuotesUserField;
    QCheckBox* CheckBoxEqualsSignUserField;

    // "FTP Settings "
    QWidget* TabSheet2;
    QLabel* Label22;
    QLineEdit* EditFTPTimerSecs;
    QLabel* Label23;
    QGroupBox* GroupBox1;
    QLabel* Label52;
    QLineEdit* EdFTPServerAddr;
    QLabel* Label19;
    QLineEdit* EdFTPServerPort;
    QLabel* Label55;
    QLineEdit* EdFTPUsername;
    QLabel* Label56;
    QLineEdit* EdFTPPassword;
    QLabel* Label20;
    QLineEdit* EdFTPServerPath;
    QLabel* Label21;
    QPushButton* ButtonTestSFTPConnection;

public slots:
    void FormShow();
    void RadioGroupExportFilenameOptionClick();
    void CheckBoxDoubleQuotesClick();
    void CheckBoxDoubleQuotesUserFieldClick();
    void EditPosBarcodeExit(QLineEdit* Sender);
    void BtnOKClick();
    void BtnChangeImportPathClick();
    void BtnChangeExportPathClick();
    void ButtonTestSFTPConnectionClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildGeneralPage();
    QWidget* BuildItemImportPage();
    QWidget* BuildExportPage();
    QWidget* BuildFtpPage();
    QList<QLineEdit*> PositionEdits() const;

    void UpdateFixedFilenameOptions();
    bool FieldPositionsValid();
    // Every position edit holds a position the export can place; otherwise the numeric check's
    // message is shown for the first that does not and the focus goes back into it.
    bool PositionEditsValid();
    // The port and the interval convert to whole numbers; otherwise the conversion's message
    // is shown and the focus goes into the edit.
    bool NumberEditsValid();
    // Writes every setting, the polling interval last.
    void WriteSettings();
    void ShowInvalidEntry(QLineEdit* edit);
    void FocusEdit(QLineEdit* edit);
    void PickFolder(QLabel* label, const QString& storedFolder, const QString& title);

    // Set while the numeric check puts the focus back, so the focus moves it causes are not
    // checked in turn.
    bool m_restoringFocus = false;
};

extern TDlgOptions* DlgOptions;
