/*
 * Builds the four-page options dialog, reloads every control from the settings store each time the
 * program shows it, and writes them back on OK. Position edits are checked when the user leaves
 * one: an event filter queues the check until focus has settled. OK runs the same checks, plus
 * duplicate positions and the number edits, before any key is written. The folder buttons keep a
 * picked folder only in their labels until OK stores it. The connection test runs inside a
 * TRunScope and uses the stored settings.
 */
#include "pcapp/DlogOptions.h"

#include "common/FormIniFile.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/RunGuard.h"
#include "platform/base/Exception.h"
#include "platform/shell/Paths.h"
#include "platform/text/TextCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Named.h"
#include "platform/ui/ScrollingPage.h"
#include "platform/ui/WindowPlacement.h"

#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

TDlgOptions* DlgOptions = nullptr;

namespace {

using platform::ui::Named;

QLabel* NewLabel(const QString& text, const char* name, QWidget* parent) {
    return Named(new QLabel(text, parent), name);
}

QCheckBox* NewCheckBox(const QString& text, const char* name, QWidget* parent) {
    return Named(new QCheckBox(text, parent), name);
}

// Limits what the user types into an edit, like a length limit (and, for number fields, a
// digits-only rule), without cutting a longer text that loading puts there: a stored value is
// always shown whole.
class TypedTextValidator : public QValidator {
public:
    TypedTextValidator(int maxLength, bool digitsOnly, QObject* parent)
        : QValidator(parent), m_maxLength(maxLength), m_digitsOnly(digitsOnly) {}

    // Returning Invalid rather than Intermediate makes the edit refuse the keystroke outright; an
    // empty text is Acceptable, so an emptied field is caught only by the later position or number
    // checks.
    State validate(QString& input, int&) const override {
        if (input.size() > m_maxLength) return Invalid;
        if (m_digitsOnly)
            for (QChar c : input)
                if (c < u'0' || c > u'9') return Invalid;
        return Acceptable;
    }

private:
    int m_maxLength;
    bool m_digitsOnly;
};

// With maxLength 0 the edit gets no validator and typing is unlimited; the validator is parented
// to the edit and is deleted with it.
QLineEdit* NewEdit(const char* name, QWidget* parent, int maxLength = 0, bool digitsOnly = false) {
    auto* edit = Named(new QLineEdit(parent), name);
    if (maxLength > 0) edit->setValidator(new TypedTextValidator(maxLength, digitsOnly, edit));
    return edit;
}

// The room the folder labels ask for; a longer folder is shown shortened, whole in its tool tip.
constexpr int kPathCharacters = 50;

// Space between the rows of the export page, the tallest page.
constexpr int kCompactSpacing = 2;

// A position in the export file: a whole number from 0 (no column) to 99.
constexpr int kMaxPosition = 99;

// Fails on text that is not a whole number and on numbers outside 0-99: "100" and "-1" both fail.
bool ToPosition(const QString& text, int* position) {
    return platform::text::TryStrToInt(text, position) && *position >= 0 && *position <= kMaxPosition;
}

// The platform's integer conversion; a text that is no whole number fails with its message.
int ToInteger(const QString& text) {
    int value = 0;
    // WriteSettings uses this only after OK's checks, by which point every text it receives has
    // already converted.
    if (!platform::text::TryStrToInt(text, &value))
        throw platform::ArgumentError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Appends the platform separator unless the folder already ends with it; an empty folder stays
// empty, so a bare separator is never stored.
QString WithTrailingSeparator(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(platform::shell::PathSeparator())) folder += platform::shell::PathSeparator();
    return folder;
}

}  // namespace

// Every control exists once the constructor returns; their values come later, from FormShow on
// each show.
TDlgOptions::TDlgOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setSizeGripEnabled(true);
    BuildControls();
}

void TDlgOptions::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Panel1 holds both the tab pages and the button row, so the sunken frame surrounds everything
    // the dialog shows.
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    outer->addWidget(Panel1);

    PageControl1 = Named(new QTabWidget(Panel1), "PageControl1");
    PageControl1->addTab(BuildGeneralPage(), QStringLiteral("General "));
    PageControl1->addTab(BuildItemImportPage(), QStringLiteral("Item Import File "));
    PageControl1->addTab(BuildExportPage(), QStringLiteral("Scanner Data Export File "));
    PageControl1->addTab(BuildFtpPage(), QStringLiteral("FTP Settings "));

    BtnOK = Named(new QPushButton(QStringLiteral("OK"), Panel1), "BtnOK");
    // The default button, so Enter in an edit runs BtnOKClick.
    BtnOK->setDefault(true);
    BtnCancel = Named(new QPushButton(QStringLiteral("Cancel"), Panel1), "BtnCancel");
    BtnHelp = Named(new QPushButton(QStringLiteral("&Help"), Panel1), "BtnHelp");
    connect(BtnOK, &QPushButton::clicked, this, &TDlgOptions::BtnOKClick);
    // Cancel only rejects: nothing is written, and the next show reloads the stored values.
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnHelp, &QPushButton::clicked, this, [] { platform::ui::ShowHelpContext(kHelpContext); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnHelp);
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->addWidget(PageControl1, 1);
    panelLayout->addLayout(buttons);

    // Installed only after the pages exist, because PositionEdits returns members that
    // BuildExportPage assigns; only these six edits get the focus-out check.
    for (QLineEdit* edit : PositionEdits()) edit->installEventFilter(this);
}

QWidget* TDlgOptions::BuildGeneralPage() {
    TabSheet1 = Named(new QWidget, "TabSheet1");
    // Its item index is what WriteSettings stores as the import option, so the order of the
    // entries is part of the stored meaning.
    RadioGroupAfterImport = Named(new TRadioGroup(QStringLiteral("After Import of Scanner Data "),
                                                  {QStringLiteral("Do Nothing"),
                                                   QStringLiteral("Open the list of barcodes in Excel"),
                                                   QStringLiteral("Open the list of barcodes in Notepad")},
                                                  TabSheet1),
                                  "RadioGroupAfterImport");
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->addWidget(RadioGroupAfterImport);
    layout->addStretch();
    return TabSheet1;
}

QWidget* TDlgOptions::BuildItemImportPage() {
    TabSheet3 = Named(new QWidget, "TabSheet3");
    Label2 = NewLabel(QStringLiteral("Import File Path"), "Label2", TabSheet3);
    BtnChangeImportPath = Named(new QPushButton(TabSheet3), "BtnChangeImportPath");
    BtnChangeImportPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // A label, not an edit, holds the import folder: only loading or PickFolder sets it, and
    // WriteSettings stores its text.
    LblImportPath = Named(new platform::ui::ElidedLabel(kPathCharacters, TabSheet3), "LblImportPath");
    Label3 = NewLabel(QStringLiteral("Import File Name"), "Label3", TabSheet3);
    // No length limit or validator: the file name is stored as typed.
    EditImportFileName = NewEdit("EditImportFileName", TabSheet3);
    connect(BtnChangeImportPath, &QPushButton::clicked, this, &TDlgOptions::BtnChangeImportPathClick);

    auto* grid = new QGridLayout(TabSheet3);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(BtnChangeImportPath, 0, 1);
    grid->addWidget(LblImportPath, 0, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(EditImportFileName, 1, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);
    return TabSheet3;
}

QWidget* TDlgOptions::BuildExportPage() {
    TabSheet4 = Named(new QWidget, "TabSheet4");
    Label15 = NewLabel(QStringLiteral("Export File Path"), "Label15", TabSheet4);
    BtnChangeExportPath = Named(new QPushButton(TabSheet4), "BtnChangeExportPath");
    BtnChangeExportPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    LblExportPath = Named(new platform::ui::ElidedLabel(kPathCharacters, TabSheet4), "LblExportPath");
    connect(BtnChangeExportPath, &QPushButton::clicked, this, &TDlgOptions::BtnChangeExportPathClick);

    // The index is compared with tefoFixed and stored cast to TExportFileOption, so the order of
    // the two entries must follow that type's values.
    RadioGroupExportFilenameOption = Named(
        new TRadioGroup(QStringLiteral("Export Filename Option"),
                        {QStringLiteral("Multiple export files (filename includes date and time i.e "
                                        "Tallyfox_Count_yyyymmdd_hhmmss.csv)"),
                         QStringLiteral("Export file has fixed filename")},
                        TabSheet4),
        "RadioGroupExportFilenameOption");
    // Each change of option enables or disables the fixed filename controls.
    connect(RadioGroupExportFilenameOption, &TRadioGroup::ItemIndexChanged, this,
            &TDlgOptions::RadioGroupExportFilenameOptionClick);

    GroupBoxFixedFilenameOptions =
        Named(new QGroupBox(QStringLiteral("Fixed Filename Options"), TabSheet4), "GroupBoxFixedFilenameOptions");
    Label1 = NewLabel(QStringLiteral("Export File Name"), "Label1", GroupBoxFixedFilenameOptions);
    EditExportFileName = NewEdit("EditExportFileName", GroupBoxFixedFilenameOptions);
    CheckBoxOverwriteExportFile = NewCheckBox(
        QStringLiteral("Overwrite file if it already exists (else append to the end of the file)"),
        "CheckBoxOverwriteExportFile", GroupBoxFixedFilenameOptions);
    auto* fixedLayout = new QHBoxLayout(GroupBoxFixedFilenameOptions);
    fixedLayout->addWidget(Label1);
    fixedLayout->addWidget(EditExportFileName, 1);
    fixedLayout->addWidget(CheckBoxOverwriteExportFile);

    GroupBox2 = Named(new QGroupBox(QStringLiteral("Fields to export"), TabSheet4), "GroupBox2");
    Label5 = NewLabel(QStringLiteral("Export?"), "Label5", GroupBox2);
    Label6 = NewLabel(QStringLiteral("Field position in file"), "Label6", GroupBox2);
    // Barcode is always exported: the box is checked and disabled, so FieldPositionsValid always
    // reserves its position.
    CheckBoxExportBarcode = NewCheckBox(QStringLiteral("Barcode (always)"), "CheckBoxExportBarcode", GroupBox2);
    CheckBoxExportBarcode->setChecked(true);
    CheckBoxExportBarcode->setEnabled(false);
    CheckBoxExportDesc = NewCheckBox(QStringLiteral("Item Description"), "CheckBoxExportDesc", GroupBox2);
    CheckBoxExportPrice = NewCheckBox(QStringLiteral("Item Price"), "CheckBoxExportPrice", GroupBox2);
    CheckBoxExportSoH = NewCheckBox(QStringLiteral("Stock On Hand Quantity"), "CheckBoxExportSoH", GroupBox2);
    CheckBoxExportCountQty = NewCheckBox(QStringLiteral("Count Quantity"), "CheckBoxExportCountQty", GroupBox2);
    CheckBoxExportUserField = NewCheckBox(QStringLiteral("User Defined Field"), "CheckBoxExportUserField", GroupBox2);
    // Two characters of any kind: letters can be typed, and ToPosition catches them when the edit
    // is left or on OK.
    EditPosBarcode = NewEdit("EditPosBarcode", GroupBox2, 2);
    EditPosDesc = NewEdit("EditPosDesc", GroupBox2, 2);
    EditPosPrice = NewEdit("EditPosPrice", GroupBox2, 2);
    EditPosSoH = NewEdit("EditPosSoH", GroupBox2, 2);
    EditPosQty = NewEdit("EditPosQty", GroupBox2, 2);
    EditPosUserField = NewEdit("EditPosUserField", GroupBox2, 2);
    Label7 = NewLabel(QStringLiteral("Value"), "Label7", GroupBox2);
    EditUserFieldValue = NewEdit("EditUserFieldValue", GroupBox2);

    auto* grid = new QGridLayout(GroupBox2);
    grid->setVerticalSpacing(kCompactSpacing);
    grid->addWidget(Label5, 0, 0);
    grid->addWidget(Label6, 0, 1);
    // rows follows the order of PositionEdits, so grid row i+1 pairs each check box with its own
    // position edit; row 0 holds the headers.
    const QList<QCheckBox*> rows{CheckBoxExportBarcode, CheckBoxExportDesc,     CheckBoxExportPrice,
                                 CheckBoxExportSoH,     CheckBoxExportCountQty, CheckBoxExportUserField};
    const QList<QLineEdit*> positions = PositionEdits();
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(rows[row], row + 1, 0);
        grid->addWidget(positions[row], row + 1, 1);
        // Forty pixels fits the two characters a position may have.
        positions[row]->setMaximumWidth(40);
    }
    // rows.size() is 6, which is the grid row of the user defined field, so Value and its edit sit
    // beside that field.
    grid->addWidget(Label7, rows.size(), 2);
    grid->addWidget(EditUserFieldValue, rows.size(), 3);

    Label4 = NewLabel(QStringLiteral("N.B. To export Description, Price or Stock on Hand, you must have an item list in "
                                     "the PDT containing these fields. "),
                      "Label4", TabSheet4);
    Label4->setWordWrap(true);

    CheckBoxDoubleQuotes = NewCheckBox(QStringLiteral("Add double quotes around barcode number in the CSV export file"),
                                       "CheckBoxDoubleQuotes", TabSheet4);
    CheckBoxEqualsSign = NewCheckBox(
        QStringLiteral("Add = sign in front of barcode number in the CSV export file (if opening in Excel - see help for "
                       "details)"),
        "CheckBoxEqualsSign", TabSheet4);
    CheckBoxDoubleQuotesUserField =
        NewCheckBox(QStringLiteral("Add double quotes around the user defined field in the CSV export file"),
                    "CheckBoxDoubleQuotesUserField", TabSheet4);
    CheckBoxEqualsSignUserField = NewCheckBox(
        QStringLiteral("Add = sign in front of the user defined field  in CSV export file (if opening in Excel - see help "
                       "for details)"),
        "CheckBoxEqualsSignUserField", TabSheet4);
    // Each equals-sign box is enabled only while its double-quote box is checked.
    connect(CheckBoxDoubleQuotes, &QCheckBox::toggled, this, &TDlgOptions::CheckBoxDoubleQuotesClick);
    connect(CheckBoxDoubleQuotesUserField, &QCheckBox::toggled, this, &TDlgOptions::CheckBoxDoubleQuotesUserFieldClick);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Label15);
    pathRow->addWidget(BtnChangeExportPath);
    pathRow->addWidget(LblExportPath, 1);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(GroupBox2);
    gridRow->addWidget(Label4, 1);

    // Rows close together keep the page low enough for a small screen.
    auto* content = new QWidget(TabSheet4);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(kCompactSpacing);
    // The left and right margins keep their defaults; only top and bottom shrink to
    // kCompactSpacing.
    layout->setContentsMargins(layout->contentsMargins().left(), kCompactSpacing, layout->contentsMargins().right(),
                               kCompactSpacing);
    layout->addLayout(pathRow);
    layout->addWidget(RadioGroupExportFilenameOption);
    layout->addWidget(GroupBoxFixedFilenameOptions);
    layout->addLayout(gridRow);
    for (QCheckBox* box : {CheckBoxDoubleQuotes, CheckBoxEqualsSign, CheckBoxDoubleQuotesUserField, CheckBoxEqualsSignUserField})
        layout->addWidget(box);
    layout->addStretch();
    auto* pageLayout = new QVBoxLayout(TabSheet4);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(new platform::ui::ScrollingPage(content, TabSheet4));
    return TabSheet4;
}

QWidget* TDlgOptions::BuildFtpPage() {
    TabSheet2 = Named(new QWidget, "TabSheet2");
    Label22 = NewLabel(QStringLiteral("Automatically check for data files every"), "Label22", TabSheet2);
    // Only digits can be typed, at most six, so a typed interval is a whole number of seconds.
    EditFTPTimerSecs = NewEdit("EditFTPTimerSecs", TabSheet2, 6, true);
    Label23 = NewLabel(QStringLiteral("seconds (set to 0 to disable)"), "Label23", TabSheet2);

    GroupBox1 = Named(new QGroupBox(QStringLiteral("FTP Server Settings"), TabSheet2), "GroupBox1");
    Label52 = NewLabel(QStringLiteral("Hostname"), "Label52", GroupBox1);
    EdFTPServerAddr = NewEdit("EdFTPServerAddr", GroupBox1);
    Label19 = NewLabel(QStringLiteral("Port"), "Label19", GroupBox1);
    // Only digits can be typed, at most five.
    EdFTPServerPort = NewEdit("EdFTPServerPort", GroupBox1, 5, true);
    Label55 = NewLabel(QStringLiteral("Username"), "Label55", GroupBox1);
    EdFTPUsername = NewEdit("EdFTPUsername", GroupBox1);
    Label56 = NewLabel(QStringLiteral("Password"), "Label56", GroupBox1);
    EdFTPPassword = NewEdit("EdFTPPassword", GroupBox1);
    // Masked while typed; the style sheet sets the mask character.
    EdFTPPassword->setEchoMode(QLineEdit::Password);
    EdFTPPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    Label20 = NewLabel(QStringLiteral("Server Path"), "Label20", GroupBox1);
    EdFTPServerPath = NewEdit("EdFTPServerPath", GroupBox1);
    Label21 = NewLabel(QStringLiteral("(Relative to FTP server root)"), "Label21", GroupBox1);
    ButtonTestSFTPConnection =
        Named(new QPushButton(QStringLiteral("Test Connection"), GroupBox1), "ButtonTestSFTPConnection");
    connect(ButtonTestSFTPConnection, &QPushButton::clicked, this, &TDlgOptions::ButtonTestSFTPConnectionClick);

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label52, 0, 0);
    grid->addWidget(EdFTPServerAddr, 0, 1, 1, 2);
    grid->addWidget(Label19, 1, 0);
    grid->addWidget(EdFTPServerPort, 1, 1);
    grid->addWidget(Label55, 2, 0);
    grid->addWidget(EdFTPUsername, 2, 1);
    grid->addWidget(Label56, 3, 0);
    grid->addWidget(EdFTPPassword, 3, 1);
    grid->addWidget(Label20, 4, 0);
    grid->addWidget(EdFTPServerPath, 4, 1);
    grid->addWidget(Label21, 4, 2);
    grid->addWidget(ButtonTestSFTPConnection, 5, 1);
    grid->setColumnStretch(2, 1);

    auto* timerRow = new QHBoxLayout;
    timerRow->addWidget(Label22);
    timerRow->addWidget(EditFTPTimerSecs);
    timerRow->addWidget(Label23);
    timerRow->addStretch();
    auto* layout = new QVBoxLayout(TabSheet2);
    layout->addLayout(timerRow);
    layout->addWidget(GroupBox1);
    layout->addStretch();
    return TabSheet2;
}

// The order matters: the export grid pairs these edits with the check boxes by index, and
// PositionEditsValid reports the first invalid edit in this order.
QList<QLineEdit*> TDlgOptions::PositionEdits() const {
    return {EditPosBarcode, EditPosDesc, EditPosPrice, EditPosSoH, EditPosQty, EditPosUserField};
}

void TDlgOptions::showEvent(QShowEvent* event) {
    // Only shows the program asks for reload the settings; a spontaneous show from the window
    // system, such as restoring from minimized, keeps what the user has typed.
    if (!event->spontaneous()) {
        FormShow();
        platform::ui::SizeForScreen(this);
    }
    QDialog::showEvent(event);
}

void TDlgOptions::keyPressEvent(QKeyEvent* event) {
    // F1 shows the same help as the Help button and is not passed on.
    if (event->key() == Qt::Key_F1) {
        platform::ui::ShowHelpContext(kHelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDlgOptions::FormShow() {
    using S = TFrmIniFile;
    // Every control is reloaded from the store, so entries left by a cancelled earlier showing are
    // replaced.
    CheckBoxExportCountQty->setChecked(S::IniGetWriteCountQtyToFile());
    CheckBoxExportDesc->setChecked(S::IniGetWriteDescToFile());
    CheckBoxExportPrice->setChecked(S::IniGetWritePriceToFile());
    CheckBoxExportSoH->setChecked(S::IniGetWriteSOHQtyToFile());
    CheckBoxExportUserField->setChecked(S::IniGetWriteUserFieldToFile());
    EditPosBarcode->setText(QString::number(S::IniGetBarcodePos()));
    EditPosDesc->setText(QString::number(S::IniGetDescPos()));
    EditPosPrice->setText(QString::number(S::IniGetPricePos()));
    EditPosSoH->setText(QString::number(S::IniGetSOHQtyPos()));
    EditPosQty->setText(QString::number(S::IniGetCountQtyPos()));
    EditPosUserField->setText(QString::number(S::IniGetUserFieldPos()));
    EditUserFieldValue->setText(S::IniGetUserFieldValue());
    LblImportPath->setText(S::IniGetImportPath());
    EditImportFileName->setText(S::IniGetImportFilename());
    LblExportPath->setText(S::IniGetExportPath());
    RadioGroupAfterImport->SetItemIndex(S::IniGetImportOption());

    CheckBoxDoubleQuotes->setChecked(S::IniGetUseDoubleQuotes());
    // Set explicitly because setChecked emits toggled only on a change; when the box keeps its
    // state, the enabled state would otherwise stay as it was.
    CheckBoxEqualsSign->setEnabled(CheckBoxDoubleQuotes->isChecked());
    // A disabled equals-sign box still keeps its stored checked state, and WriteSettings stores
    // that state as it stands.
    CheckBoxEqualsSign->setChecked(S::IniGetUseEqualsSign());

    CheckBoxDoubleQuotesUserField->setChecked(S::IniGetUseDoubleQuotesUserField());
    CheckBoxEqualsSignUserField->setEnabled(CheckBoxDoubleQuotesUserField->isChecked());
    CheckBoxEqualsSignUserField->setChecked(S::IniGetUseEqualsSignUserField());

    RadioGroupExportFilenameOption->SetItemIndex(S::IniGetExportFilenameOption());
    EditExportFileName->setText(S::IniGetExportFilename());
    CheckBoxOverwriteExportFile->setChecked(S::IniGetOverwriteExportFile());
    EditFTPTimerSecs->setText(QString::number(S::IniGetFTPTimerSecs()));
    EdFTPServerAddr->setText(S::IniGetFTPServerAddr());
    EdFTPServerPort->setText(QString::number(S::IniGetFTPServerPort()));
    EdFTPUsername->setText(S::IniGetFTPUsername());
    EdFTPPassword->setText(S::IniGetFTPPassword());
    EdFTPServerPath->setText(S::IniGetFTPServerPath());

    // Called directly so the fixed filename controls match the loaded option whether or not
    // SetItemIndex signalled a change.
    UpdateFixedFilenameOptions();
}

void TDlgOptions::RadioGroupExportFilenameOptionClick() { UpdateFixedFilenameOptions(); }

void TDlgOptions::UpdateFixedFilenameOptions() {
    // Only the fixed-filename option enables the file name and overwrite controls; their values
    // are still written on OK while disabled.
    const bool fixed = RadioGroupExportFilenameOption->ItemIndex() == tefoFixed;
    GroupBoxFixedFilenameOptions->setEnabled(fixed);
    EditExportFileName->setEnabled(fixed);
    CheckBoxOverwriteExportFile->setEnabled(fixed);
}

// Runs on every toggle, so the equals-sign box follows the double-quote box while the dialog is
// open.
void TDlgOptions::CheckBoxDoubleQuotesClick() { CheckBoxEqualsSign->setEnabled(CheckBoxDoubleQuotes->isChecked()); }

void TDlgOptions::CheckBoxDoubleQuotesUserFieldClick() {
    CheckBoxEqualsSignUserField->setEnabled(CheckBoxDoubleQuotesUserField->isChecked());
}

bool TDlgOptions::eventFilter(QObject* watched, QEvent* event) {
    // m_restoringFocus is set while FocusEdit moves the focus, so leaving an edit for the invalid
    // one does not queue a second check and a second message.
    if (event->type() == QEvent::FocusOut && !m_restoringFocus) {
        // watched is always one of the position edits, the only objects the filter is installed
        // on.
        auto* edit = qobject_cast<QLineEdit*>(watched);
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            // Checked once the focus has settled, so a page change under way is not disturbed;
            // the dialog being closed (Esc, Cancel) leaves nothing to check.
            QMetaObject::invokeMethod(
                this,
                [this, edit] {
                    // Also skipped when the focus has returned to this edit before the check runs.
                    if (isVisible() && !edit->hasFocus()) EditPosBarcodeExit(edit);
                },
                Qt::QueuedConnection);
            break;
        default:  // another window took the focus; the edit has not been left
            break;
        }
    }
    // The event is never consumed, so the edit still loses focus normally.
    return QDialog::eventFilter(watched, event);
}

// Used for every position edit, not only the barcode one; an invalid entry shows the message and
// puts the focus back.
void TDlgOptions::EditPosBarcodeExit(QLineEdit* Sender) {
    int position = 0;
    if (ToPosition(Sender->text(), &position)) return;
    ShowInvalidEntry(Sender);
}

void TDlgOptions::ShowInvalidEntry(QLineEdit* edit) {
    platform::ui::ShowError(QStringLiteral("Invalid entry - must be numeric"));
    FocusEdit(edit);
}

void TDlgOptions::FocusEdit(QLineEdit* edit) {
    m_restoringFocus = true;
    // The tab that holds the edit is made current first, so the user sees the edit that receives
    // the focus.
    for (QWidget* page : {TabSheet1, TabSheet2, TabSheet3, TabSheet4})
        if (page->isAncestorOf(edit)) PageControl1->setCurrentWidget(page);
    edit->setFocus(Qt::OtherFocusReason);
    // Cleared only after setFocus returns, because the focus-out events of that move are delivered
    // during the call.
    m_restoringFocus = false;
}

// Stops at the first edit that fails, in PositionEdits order, and focuses only that edit.
bool TDlgOptions::PositionEditsValid() {
    for (QLineEdit* edit : PositionEdits()) {
        int position = 0;
        if (!ToPosition(edit->text(), &position)) {
            ShowInvalidEntry(edit);
            return false;
        }
    }
    return true;
}

bool TDlgOptions::FieldPositionsValid() {
    // Slot i holds the number of the column kind placed at position i, or 0 when free.
    unsigned char positionTable[kMaxPosition + 1] = {};
    // The kind numbers 1-6 only need to be distinct and non-zero, since 0 marks a free slot.
    const struct {
        QCheckBox* exported;
        QLineEdit* position;
        unsigned char kind;
    } kinds[] = {{CheckBoxExportBarcode, EditPosBarcode, 1},   {CheckBoxExportDesc, EditPosDesc, 2},
                 {CheckBoxExportPrice, EditPosPrice, 3},       {CheckBoxExportSoH, EditPosSoH, 4},
                 {CheckBoxExportCountQty, EditPosQty, 5},      {CheckBoxExportUserField, EditPosUserField, 6}};
    for (const auto& k : kinds) {
        if (!k.exported->isChecked()) continue;
        int position = 0;
        // BtnOKClick calls PositionEditsValid first, so every text here has already converted when
        // OK runs this.
        if (!ToPosition(k.position->text(), &position))
            throw platform::ArgumentError(QStringLiteral("'%1' is not a valid integer value").arg(k.position->text()));
        // Example: with barcode at 1 and price checked at 1, price finds slot 1 already taken and
        // fails. Unchecked kinds may share any position, but two checked kinds at 0 also count as
        // a duplicate.
        if (positionTable[position] != 0) return false;
        positionTable[position] = k.kind;
    }
    return true;
}

// Checks the timer before the port and focuses the first edit that does not convert.
bool TDlgOptions::NumberEditsValid() {
    for (QLineEdit* edit : {EditFTPTimerSecs, EdFTPServerPort}) {
        int value = 0;
        if (!platform::text::TryStrToInt(edit->text(), &value)) {
            platform::ui::ShowError(QStringLiteral("'%1' is not a valid integer value").arg(edit->text()));
            FocusEdit(edit);
            return false;
        }
    }
    return true;
}

void TDlgOptions::BtnOKClick() {
    // Every entry is checked before the first key is written, so a refused entry leaves the
    // settings file as it was.
    if (!PositionEditsValid()) return;
    // A duplicate gets its own message and leaves the focus where it is.
    if (!FieldPositionsValid()) {
        platform::ui::ShowError(QStringLiteral("Invalid field positions - duplicate entry"));
        return;
    }
    // The number edits are checked last; a failure there focuses its edit on the FTP page after
    // the earlier checks have passed.
    if (!NumberEditsValid()) return;

    try {
        WriteSettings();
    } catch (...) {
        // A write the settings store refuses is shown like any other error; the keys written
        // before it keep their new values, and the dialog closes as after OK.
        platform::ui::ShowExceptionMessage(std::current_exception());
    }
    accept();
}

void TDlgOptions::WriteSettings() {
    using S = TFrmIniFile;
    S::IniSetWriteCountQtyToFile(CheckBoxExportCountQty->isChecked());
    S::IniSetWriteDescToFile(CheckBoxExportDesc->isChecked());
    S::IniSetWritePriceToFile(CheckBoxExportPrice->isChecked());
    S::IniSetWriteSOHQtyToFile(CheckBoxExportSoH->isChecked());
    S::IniSetWriteUserFieldToFile(CheckBoxExportUserField->isChecked());
    // Positions are stored even for fields that are not exported, so unchecking a field keeps its
    // position for later.
    S::IniSetBarcodePos(ToInteger(EditPosBarcode->text()));
    S::IniSetDescPos(ToInteger(EditPosDesc->text()));
    S::IniSetPricePos(ToInteger(EditPosPrice->text()));
    S::IniSetSOHQtyPos(ToInteger(EditPosSoH->text()));
    S::IniSetCountQtyPos(ToInteger(EditPosQty->text()));
    S::IniSetUserFieldPos(ToInteger(EditPosUserField->text()));
    S::IniSetUserFieldValue(EditUserFieldValue->text());
    // The label text is stored: the folder as loaded, or as PickFolder last set it with its
    // trailing separator.
    S::IniSetImportPath(LblImportPath->text());
    S::IniSetImportFilename(EditImportFileName->text());
    S::IniSetExportPath(LblExportPath->text());
    S::IniSetImportOption(RadioGroupAfterImport->ItemIndex());
    S::IniSetUseDoubleQuotes(CheckBoxDoubleQuotes->isChecked());
    S::IniSetUseEqualsSign(CheckBoxEqualsSign->isChecked());
    S::IniSetUseDoubleQuotesUserField(CheckBoxDoubleQuotesUserField->isChecked());
    S::IniSetUseEqualsSignUserField(CheckBoxEqualsSignUserField->isChecked());
    S::IniSetExportFilenameOption(static_cast<TExportFileOption>(RadioGroupExportFilenameOption->ItemIndex()));
    S::IniSetExportFilename(EditExportFileName->text());
    S::IniSetOverwriteExportFile(CheckBoxOverwriteExportFile->isChecked());
    S::IniSetFTPServerAddr(EdFTPServerAddr->text());
    S::IniSetFTPServerPort(ToInteger(EdFTPServerPort->text()));
    S::IniSetFTPUsername(EdFTPUsername->text());
    S::IniSetFTPPassword(EdFTPPassword->text());
    S::IniSetFTPServerPath(EdFTPServerPath->text());
    // Last, so the polling interval changes only once the connection settings it polls with
    // are in place.
    S::IniSetFTPTimerSecs(ToInteger(EditFTPTimerSecs->text()));
}

void TDlgOptions::BtnChangeImportPathClick() {
    PickFolder(LblImportPath, TFrmIniFile::IniGetImportPath(), QStringLiteral("Select Import Directory"));
}

void TDlgOptions::BtnChangeExportPathClick() {
    PickFolder(LblExportPath, TFrmIniFile::IniGetExportPath(), QStringLiteral("Select Export Directory"));
}

void TDlgOptions::PickFolder(QLabel* label, const QString& storedFolder, const QString& title) {
    // The browser starts at the stored folder, not at one picked earlier and not yet stored.
    const QString start = QDir(storedFolder).exists() ? storedFolder : QString();
    const auto chosen = platform::ui::RunFileDialog({platform::ui::FileDialogKind::SelectFolder, title, start, {}});
    // A cancel gives no value, so the stored folder goes back into the label, undoing an earlier
    // pick that was not stored.
    const QString folder = chosen.value_or(start);
    // With no folder at all (a stored folder that is gone, and a cancel) the label keeps its text.
    if (!folder.isEmpty()) label->setText(WithTrailingSeparator(folder));
    const QString programFolder = platform::shell::ProgramFolder();
    // Runs after every pick or cancel; failing to return to the program's folder throws out of the
    // click.
    if (!QDir::setCurrent(programFolder))
        throw platform::Exception(QStringLiteral("Unable to make %1 the current folder").arg(programFolder));
}

void TDlgOptions::ButtonTestSFTPConnectionClick() {
    // The test shares the one SFTP connection with the runs of the program.
    const TRunScope run;
    // When the run scope has not started, the click does nothing and shows no message.
    if (!run.Started()) return;
    // The stored settings, not the edits: a change is tested once OK has stored it.
    const QString userName = TFrmIniFile::IniGetFTPUsername();
    const QString password = TFrmIniFile::IniGetFTPPassword();
    const QString serverPath = TFrmIniFile::IniGetFTPServerPath();
    const QString serverAddr = TFrmIniFile::IniGetFTPServerAddr();
    const int serverPort = TFrmIniFile::IniGetFTPServerPort();
    // On success the connection is closed at once; it only shows that the settings work.
    if (FrmSFTPClientIPWorks->Connect(serverAddr, serverPort, userName, password, serverPath, true)) {
        FrmSFTPClientIPWorks->Disconnect();
        platform::ui::ShowInformation(QStringLiteral("Connected ok"));
    } else {
        // A failure gets a fixed message; the reason is not shown here.
        platform::ui::ShowError(QStringLiteral("Failed to connect to SFTP Server!"));
    }
}
