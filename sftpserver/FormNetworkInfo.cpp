/*
 * Shows the host name and each network adapter's description and IP address in a read-only text
 * box of a modal dialog with one close button. showEvent calls FormShow, so the text is rebuilt
 * from ipwIPInfo1 every time the dialog is shown.
 */
#include "sftpserver/FormNetworkInfo.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qvsftp {

// Set once by main, which creates the dialog with the main window as parent.
TFrmNetworkInfo* FrmNetworkInfo = nullptr;

TFrmNetworkInfo::TFrmNetworkInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmNetworkInfo"));
    setWindowTitle(QStringLiteral("Network Information"));
    setModal(true);
    resize(420, 320);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    BitBtn1 = new QPushButton(QStringLiteral("&Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Close rejects the dialog, so exec() returns Rejected.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
}

void TFrmNetworkInfo::showEvent(QShowEvent* event) {
    // The base handler runs first. The text is then refilled at every showing, not only the first.
    QDialog::showEvent(event);
    FormShow();
}

void TFrmNetworkInfo::FormShow() {
    Memo1->clear();
    QStringList lines;
    lines << QString();
    lines << QStringLiteral("  LocalHost: ") + ipwIPInfo1.LocalHost();
    lines << QStringLiteral("  Adapters (") + QString::number(ipwIPInfo1.AdapterCount()) + QLatin1Char(')');
    const int count = ipwIPInfo1.AdapterCount();
    for (int index = 0; index < count; ++index) {
        lines << QString();
        // Selects the adapter whose description and address the next two calls read.
        ipwIPInfo1.SetAdapterIndex(index);
        lines << QStringLiteral("  ") + ipwIPInfo1.AdapterDescription();
        lines << QStringLiteral("  IP Address: ") + ipwIPInfo1.AdapterIPAddress();
    }
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace qvsftp
