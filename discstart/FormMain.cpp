/*
 * A disc-start window: a white panel with a version label, a banner, a heading and four numbered
 * buttons beside an illustration. Three buttons each hand a file at a fixed relative path under
 * the program folder to the shell. The fourth opens that folder in the file manager. The folder is
 * fixed at construction, and the version label is refilled each time the window is shown.
 */
#include "discstart/FormMain.h"

#include "common/UnitWindowsFuncs.h"
#include "platform/shell/Paths.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QDir>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace discstart {

TfrmMain* frmMain = nullptr;

// Relative to the program folder and joined with it at click time; renaming a file on the disc
// needs a change only here.
const QString TfrmMain::kServerSetup = QStringLiteral("QVSFTPServer/QVSFTPServer_V1_1_0_Setup.exe");
const QString TfrmMain::kApplicationSetup = QStringLiteral("Application/Tallyfox_V2_0_0_Setup.exe");
const QString TfrmMain::kInstallationGuide = QStringLiteral("InstallationGuide/Installation Guide Android.pdf");

namespace {

// Matches the colour in the NumberLabel stylesheet; the two must be changed together.
QColor Brand() { return QColor(0xE8, 0x6A, 0x17); }

// The banner: the product name on the brand colour.
QPixmap Banner() {
    // Fixed at 360 by 56 pixels; the centred text is clipped if it is wider.
    QPixmap pixmap(360, 56);
    pixmap.fill(Brand());
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Tallyfox"));
    return pixmap;
}

// The illustration: a handheld scanner with its beam.
QPixmap Scanner() {
    // Pixmap coordinates: the 48 by 110 body starts at (24, 20), and the 16 by 16 beam square at
    // (40, 4) ends at y = 20, so it touches the top of the body.
    QPixmap pixmap(96, 140);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x44, 0x44, 0x44));
    painter.drawRoundedRect(24, 20, 48, 110, 10, 10);
    painter.setBrush(QColor(0xCC, 0xE6, 0xFF));
    painter.drawRect(32, 32, 32, 40);
    painter.setBrush(Brand());
    painter.drawRect(40, 4, 16, 16);
    return pixmap;
}

QLabel* NumberLabel(const QString& name, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 6);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #E86A17;"));
    return label;
}

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // A shared minimum size, so the four buttons line up in the grid column.
    button->setMinimumSize(280, 36);
    return button;
}

}  // namespace

TfrmMain::TfrmMain(const QString& programFolder, QWidget* parent)
    : QWidget(parent), m_programFolder(programFolder.isEmpty() ? platform::shell::ProgramFolder() : programFolder) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tallyfox Software Installation - Ver 2.0.0"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Must run before the connect calls, since the button pointers stay unset until BuildControls
    // assigns them.
    BuildControls();

    connect(BtnQVSFTPServer, &QPushButton::clicked, this, &TfrmMain::BtnQVSFTPServerClick);
    connect(BtnApplication, &QPushButton::clicked, this, &TfrmMain::BtnApplicationClick);
    connect(BtnDocumentation, &QPushButton::clicked, this, &TfrmMain::BtnDocumentationClick);
    connect(BtnBrowseCD, &QPushButton::clicked, this, &TfrmMain::BtnBrowseCDClick);

    // The focus runs from the application's setup onwards and reaches the server's setup last.
    setTabOrder(BtnApplication, BtnDocumentation);
    setTabOrder(BtnDocumentation, BtnBrowseCD);
    setTabOrder(BtnBrowseCD, BtnQVSFTPServer);
    BtnApplication->setFocus();

    // The size is settled first, so CentreWindow centres using the final dimensions.
    adjustSize();
    platform::ui::CentreWindow(this);
}

void TfrmMain::BuildControls() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);

    // The placeholder text is replaced on every show by ShowWindowsVersion.
    LabelWinVer = new QLabel(QStringLiteral("LabelWinVer"), Panel1);
    LabelWinVer->setObjectName(QStringLiteral("LabelWinVer"));
    Label9 = new QLabel(QStringLiteral("Windows 10"), Panel1);
    Label9->setObjectName(QStringLiteral("Label9"));
    QFont heading = Label9->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 4);
    Label9->setFont(heading);
    Image5 = new QLabel(Panel1);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setPixmap(Banner());
    Image3 = new QLabel(Panel1);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setPixmap(Scanner());

    Label6 = NumberLabel(QStringLiteral("Label6"), QStringLiteral("1"), Panel1);
    BtnQVSFTPServer = Button(QStringLiteral("BtnQVSFTPServer"), QStringLiteral("Install the QV SFTP Server"), Panel1);
    Label5 = NumberLabel(QStringLiteral("Label5"), QStringLiteral("2"), Panel1);
    BtnApplication = Button(QStringLiteral("BtnApplication"), QStringLiteral("Install the Application Software"), Panel1);
    Label2 = NumberLabel(QStringLiteral("Label2"), QStringLiteral("3"), Panel1);
    BtnDocumentation =
        Button(QStringLiteral("BtnDocumentation"), QStringLiteral("View the Installation Documentation"), Panel1);
    Label4 = NumberLabel(QStringLiteral("Label4"), QStringLiteral("4"), Panel1);
    BtnBrowseCD = Button(QStringLiteral("BtnBrowseCD"), QStringLiteral("Browse the CD"), Panel1);

    auto* steps = new QGridLayout;
    steps->setHorizontalSpacing(12);
    steps->setVerticalSpacing(10);
    // The array order sets the visual order, numbered 1 to 4 from the top. The server step sits in
    // row 0, even though the tab order reaches it last.
    const std::pair<QLabel*, QPushButton*> rows[] = {
        {Label6, BtnQVSFTPServer}, {Label5, BtnApplication}, {Label2, BtnDocumentation}, {Label4, BtnBrowseCD}};
    int row = 0;
    for (const auto& [number, button] : rows) {
        steps->addWidget(number, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        steps->addWidget(button, row, 1);
        ++row;
    }
    // row is 4 after the loop, so the illustration spans all four step rows in column 2.
    steps->addWidget(Image3, 0, 2, row, 1, Qt::AlignCenter);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(16, 12, 16, 16);
    panelLayout->addWidget(LabelWinVer, 0, Qt::AlignLeft);
    panelLayout->addWidget(Image5, 0, Qt::AlignHCenter);
    panelLayout->addWidget(Label9, 0, Qt::AlignHCenter);
    panelLayout->addSpacing(8);
    panelLayout->addLayout(steps);
    panelLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    // Zero margins, so the white panel fills the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
}

void TfrmMain::showEvent(QShowEvent* event) {
    // The base handler runs first; the label is then refilled on every show, not only the first.
    QWidget::showEvent(event);
    FormShow();
}

void TfrmMain::FormShow() { ShowWindowsVersion(); }

void TfrmMain::ShowWindowsVersion() { LabelWinVer->setText(GetWindowsVersionString()); }

void TfrmMain::ChangeToProgramFolder() {
    // A failure only warns. The callers still continue, and they build their paths from
    // m_programFolder rather than from the current directory.
    if (!QDir::setCurrent(m_programFolder)) platform::ui::ShowWarning(QStringLiteral("Error changing directory"));
}

void TfrmMain::OpenDiscFile(const QString& relativePath) {
    ChangeToProgramFolder();
    platform::shell::OpenDocument(platform::shell::PathJoin(m_programFolder, relativePath));
}

void TfrmMain::BtnQVSFTPServerClick() { OpenDiscFile(kServerSetup); }
void TfrmMain::BtnApplicationClick() { OpenDiscFile(kApplicationSetup); }
void TfrmMain::BtnDocumentationClick() { OpenDiscFile(kInstallationGuide); }

void TfrmMain::BtnBrowseCDClick() {
    ChangeToProgramFolder();
    const QChar separator = platform::shell::PathSeparator();
    // A separator is added only when missing: "/media/disc" becomes "/media/disc/", while
    // "/media/disc/" stays unchanged.
    platform::shell::ExploreFolder(m_programFolder.endsWith(separator) ? m_programFolder : m_programFolder + separator);
}

}  // namespace discstart
