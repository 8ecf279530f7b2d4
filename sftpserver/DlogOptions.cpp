/*
 * Builds the options dialog in code and moves the settings between its controls and the settings
 * store. The constructor builds a tab widget with two pages, then the OK, Cancel and hidden Help
 * buttons. Each non-spontaneous show runs FormShow, which loads every control from TFrmIniFile. OK
 * runs BtnOKClick, which writes them back, and then accepts the dialog. Cancel rejects without
 * writing, and the next showing overwrites the edits anyway. The suffix radio buttons are in a
 * QButtonGroup whose ids are the stored suffix values, so SuffixItemIndex and SetSuffixItemIndex
 * pass values through unchanged.
 */
#include "sftpserver/DlogOptions.h"

#include "platform/base/Exception.h"
#include "platform/text/TextCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/Help.h"
#include "platform/ui/Named.h"
#include "sftpserver/FormIniFile.h"
#include "sftpserver/SelectDirectory.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace qvsftp {

// The global instance pointer starts null; TFrmMain::MnuOptionsClick runs the dialog only when it
// has been set.
TDlgOptions* DlgOptions = nullptr;

using platform::ui::Named;

TDlgOptions::TDlgOptions(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Options"));
    BuildControls();
}

void TDlgOptions::BuildControls() {
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    // Both page builders add their tabs to PageControl1, so it must exist before they run.
    PageControl1 = Named(new QTabWidget(Panel1), "PageControl1");
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->addWidget(PageControl1);
    BuildFtpServerPage();
    BuildWedgeScannerPage();
    // The tab's index is looked up from its widget, so hiding it does not depend on the order the
    // pages were added in.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet2), false);
    PageControl1->setCurrentWidget(TabSheet1);

    BtnOK = Named(new QPushButton(QStringLiteral("OK"), this), "BtnOK");
    // As the default button, OK is pressed by Enter in the port field.
    BtnOK->setDefault(true);
    BtnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "BtnCancel");
    BtnHelp = Named(new QPushButton(QStringLiteral("&Help"), this), "BtnHelp");
    // The Help button is hidden, but F1 still opens the same topic through keyPressEvent.
    BtnHelp->setVisible(false);
    // OK goes through OkPressed rather than straight to accept, so the settings are stored and any
    // error is shown before the dialog closes.
    connect(BtnOK, &QPushButton::clicked, this, &TDlgOptions::OkPressed);
    // Cancel only rejects; no setting is written.
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnHelp, &QPushButton::clicked, this, [] { platform::ui::ShowHelpContext(kHelpContext); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addLayout(buttons);
}

void TDlgOptions::BuildFtpServerPage() {
    TabSheet1 = Named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("FTP Server "));
    Label1 = Named(new QLabel(QStringLiteral("Port Number"), TabSheet1), "Label1");
    EdFTPServerPort = Named(new QLineEdit(TabSheet1), "EdFTPServerPort");
    // Five characters and a digits-only pattern allow the empty text or a value from 0 to 99999.
    EdFTPServerPort->setMaxLength(5);
    EdFTPServerPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EdFTPServerPort));
    Label4 = Named(new QLabel(QStringLiteral("Root Directory"), TabSheet1), "Label4");
    // A longer folder is shown shortened, whole in its tool tip.
    LblRootDirectory = Named(new platform::ui::ElidedLabel(60, TabSheet1), "LblRootDirectory");
    LblRootDirectory->setFrameShape(QFrame::Panel);
    LblRootDirectory->setFrameShadow(QFrame::Sunken);
    // The root folder label is not editable; this button and its directory chooser are the only
    // way to change it.
    BitBtn1 = Named(new QToolButton(TabSheet1), "BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BitBtn1->setToolTip(QStringLiteral("Click to select the SFTP Server Root Directory"));
    connect(BitBtn1, &QToolButton::clicked, this, &TDlgOptions::BtnChangeRootDirectoryClick);

    auto* grid = new QGridLayout(TabSheet1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(EdFTPServerPort, 0, 1);
    grid->addWidget(Label4, 1, 0);
    grid->addWidget(LblRootDirectory, 1, 1);
    grid->addWidget(BitBtn1, 1, 2);
    // The stretch row below the controls keeps both rows at the top of the page.
    grid->setRowStretch(2, 1);
}

void TDlgOptions::BuildWedgeScannerPage() {
    TabSheet2 = Named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("Wedge Scanner "));
    CheckBoxEnableWedgeScanner =
        Named(new QCheckBox(QStringLiteral("Enable Wedge Scanner"), TabSheet2), "CheckBoxEnableWedgeScanner");
    RadioGroupSuffix = Named(new QGroupBox(QStringLiteral("Suffix Character"), TabSheet2), "RadioGroupSuffix");
    m_suffixButtons = new QButtonGroup(RadioGroupSuffix);
    auto* groupLayout = new QVBoxLayout(RadioGroupSuffix);
    // Ids follow the list order (None 0, Enter 1, Tab 2), which are the values stored as the
    // suffix option.
    int id = 0;
    for (const char* item : {"None", "Enter", "Tab"}) {
        auto* button = new QRadioButton(QString::fromLatin1(item), RadioGroupSuffix);
        m_suffixButtons->addButton(button, id++);
        groupLayout->addWidget(button);
    }
    CheckBoxFormatForExcel = Named(new QCheckBox(QStringLiteral("Format for MS Excel (formats barcode as text field)"), TabSheet2),
                                   "CheckBoxFormatForExcel");
    auto* layout = new QVBoxLayout(TabSheet2);
    layout->addWidget(CheckBoxEnableWedgeScanner);
    layout->addWidget(RadioGroupSuffix);
    layout->addWidget(CheckBoxFormatForExcel);
    layout->addStretch();
}

// checkedId gives -1 when no button is checked, and OK stores that -1 as it is.
int TDlgOptions::SuffixItemIndex() const { return m_suffixButtons->checkedId(); }

void TDlgOptions::SetSuffixItemIndex(int index) {
    // Stored values out of range are brought into range: 7 selects Tab (2), and -5 becomes -1,
    // which unchecks every button.
    index = std::clamp(index, -1, 2);
    if (index >= 0) {
        m_suffixButtons->button(index)->setChecked(true);
        return;
    }
    // An exclusive group never lets the last checked button go.
    m_suffixButtons->setExclusive(false);
    for (QAbstractButton* button : m_suffixButtons->buttons()) button->setChecked(false);
    // Exclusivity is turned back on afterwards, so clicks made by the user still check only one
    // button.
    m_suffixButtons->setExclusive(true);
}

void TDlgOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring; only a show
    // made by the program reloads the controls, so edits that are still in progress are kept.
    if (!event->spontaneous()) FormShow();
}

void TDlgOptions::keyPressEvent(QKeyEvent* event) {
    // F1 opens this dialog's help topic; every other key goes to QDialog, so Esc and Enter keep
    // their usual behaviour.
    if (event->key() == Qt::Key_F1) {
        platform::ui::ShowHelpContext(kHelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Every control is read fresh from the file, so a setting changed elsewhere appears at the next
// opening.
void TDlgOptions::FormShow() {
    EdFTPServerPort->setText(QString::number(TFrmIniFile::IniGetPortNumber()));
    LblRootDirectory->setText(TFrmIniFile::IniGetRootDirectory());
    CheckBoxEnableWedgeScanner->setChecked(TFrmIniFile::IniGetEnableWedgeScanner());
    SetSuffixItemIndex(TFrmIniFile::IniGetSuffixOption());
    CheckBoxFormatForExcel->setChecked(TFrmIniFile::IniGetFormatForExcel());
}

// The port is converted first, so a bad port writes nothing. The later keys are written one at a
// time, so a failure partway leaves the earlier keys already written.
void TDlgOptions::BtnOKClick() {
    int port = 0;
    if (!platform::text::TryStrToInt(EdFTPServerPort->text(), &port))
        throw platform::Exception(QStringLiteral("'%1' is not a valid integer value").arg(EdFTPServerPort->text()));
    TFrmIniFile::IniSetPortNumber(port);
    TFrmIniFile::IniSetRootDirectory(LblRootDirectory->text());
    TFrmIniFile::IniSetEnableWedgeScanner(CheckBoxEnableWedgeScanner->isChecked());
    TFrmIniFile::IniSetSuffixOption(SuffixItemIndex());
    TFrmIniFile::IniSetFormatForExcel(CheckBoxFormatForExcel->isChecked());
}

// OK closes the dialog with the OK result also when storing failed; the failure is reported
// by the default handler first.
void TDlgOptions::OkPressed() {
    try {
        BtnOKClick();
    } catch (...) {
        platform::ui::ShowExceptionMessage(std::current_exception());
    }
    accept();
}

void TDlgOptions::BtnChangeRootDirectoryClick() {
    // The chooser starts at the current folder; an empty result (nothing chosen) leaves the label
    // as it was.
    if (const std::optional<QString> chosen = SelectDirectory(LblRootDirectory->text())) LblRootDirectory->setText(*chosen);
}

}  // namespace qvsftp
