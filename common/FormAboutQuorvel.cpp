/*
 * Builds the about dialog entirely in code: a white boxed panel holding a painted logo and three
 * centred labels, stacked above an OK button that accepts the dialog. The constructor picks the
 * version and description texts for the given program and keeps the version, but leaves the
 * version label showing its object name. Only showEvent, through FormShow, writes the version and
 * the Windows version text, so both labels are refreshed at every showing. The global pointer
 * starts null.
 */
#include "common/FormAboutQuorvel.h"

#include "common/UnitWindowsFuncs.h"

#include <QPainter>
#include <QVBoxLayout>

TFrmAboutQuorvel* FrmAboutQuorvel = nullptr;

namespace {

struct ProgramTexts {
    const char* version;
    const char* description;
};

ProgramTexts TextsOf(TFrmAboutQuorvel::TProgram program) {
    // Any program value other than the server gets the PC program's texts.
    if (program == TFrmAboutQuorvel::TProgram::QVSFTPServer) return {"QVSFTPServer Ver 1.1.0", "SFTP Server"};
    return {"Tallyfox Ver 2.0.0", "Data collection system"};
}

// The company logo: an orange disc with the initial Q.
QPixmap Logo() {
    QPixmap pixmap(64, 64);
    // Filling with transparent first leaves the corners outside the disc see-through; the disc is
    // inset by 2 pixels on each side of the 64 by 64 image.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE8, 0x6A, 0x17));
    painter.drawEllipse(2, 2, 60, 60);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(38);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Q"));
    return pixmap;
}

QLabel* CentredLabel(const QString& name, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TFrmAboutQuorvel::TFrmAboutQuorvel(TProgram program, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    const ProgramTexts texts = TextsOf(program);
    m_versionText = QString::fromLatin1(texts.version);
    setObjectName(QStringLiteral("FrmAboutQuorvel"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    // Every widget is parented to the panel or the dialog, so Qt deletes them with the dialog.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setFrameShadow(QFrame::Plain);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    // Auto-fill with this palette paints the panel background white whatever the dialog's own
    // colours are.
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(Logo());
    ProgramIcon->setAlignment(Qt::AlignCenter);
    // The caption here is a placeholder; FormShow replaces it before the dialog is seen.
    LblAppVer = CentredLabel(QStringLiteral("LblAppVer"), QStringLiteral("LblAppVer"), Panel1);
    Label2 = CentredLabel(QStringLiteral("Label2"), QString::fromLatin1(texts.description), Panel1);
    LabelWinVer = CentredLabel(QStringLiteral("LabelWinVer"), QStringLiteral("Windows Version"), Panel1);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(24, 16, 24, 16);
    panelLayout->setSpacing(8);
    panelLayout->addWidget(ProgramIcon);
    panelLayout->addWidget(LblAppVer);
    panelLayout->addWidget(Label2);
    panelLayout->addWidget(LabelWinVer);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Panel1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    // Focus and the default flag let Enter close the dialog.
    BitBtn1->setFocus();
}

void TFrmAboutQuorvel::showEvent(QShowEvent* event) {
    // The base handler runs first, then the texts are set, on each show including repeated exec
    // calls.
    QDialog::showEvent(event);
    FormShow();
}

void TFrmAboutQuorvel::FormShow() {
    LblAppVer->setText(m_versionText);
    LabelWinVer->setText(GetWindowsVersionString());
}
