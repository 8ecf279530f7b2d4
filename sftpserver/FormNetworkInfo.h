#pragma once

#include "platform/netinfo/IPInfo.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

// The server's network information window: the computer's host name and the address of each
// network adapter, so the user can tell the scanners where to reach the server. It fills itself
// at every showing. The program creates one with its main window as parent and shows it modally
// with exec() from Help > Network Information. Needs the library platform_netinfo.
namespace qvsftp {

class TFrmNetworkInfo : public QDialog {
    Q_OBJECT

public:
    explicit TFrmNetworkInfo(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;
    platform::netinfo::IPInfo ipwIPInfo1;

    // Rebuilds the text of Memo1 from the host name and the adapters.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

extern TFrmNetworkInfo* FrmNetworkInfo;

}  // namespace qvsftp
