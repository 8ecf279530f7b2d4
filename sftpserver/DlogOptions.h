#pragma once

#include "platform/ui/ElidedLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace qvsftp {

// The server's options dialog: the listening port and the root directory. Every showing loads
// the controls from the settings; only OK writes them back. The page "Wedge Scanner " is never
// shown: its controls only carry their settings through each showing.
class TDlgOptions : public QDialog {
    Q_OBJECT

public:
    explicit TDlgOptions(QWidget* parent = nullptr);

    static constexpr int kHelpContext = 10124;

    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    QPushButton* BtnHelp;
    QFrame* Panel1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLabel* Label1;
    QLineEdit* EdFTPServerPort;
    QLabel* Label4;
    platform::ui::ElidedLabel* LblRootDirectory;
    QToolButton* BitBtn1;
    QWidget* TabSheet2;
    QCheckBox* CheckBoxEnableWedgeScanner;
    QGroupBox* RadioGroupSuffix;
    QCheckBox* CheckBoxFormatForExcel;

    // The chosen item of RadioGroupSuffix, -1 when none is chosen.
    int SuffixItemIndex() const;
    // Chooses an item; values outside the group's range are limited to -1 and 2.
    void SetSuffixItemIndex(int index);

public slots:
    void FormShow();
    void BtnOKClick();
    void BtnChangeRootDirectoryClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void BuildFtpServerPage();
    void BuildWedgeScannerPage();
    void OkPressed();

    QButtonGroup* m_suffixButtons;
};

extern TDlgOptions* DlgOptions;

}  // namespace qvsftp
