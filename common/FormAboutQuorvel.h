#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

// The about box of the PC program and of the server: program and version, a one-line
// description and the running Windows. Each program creates one, with its main window as
// parent, and shows it modally with exec(); the result does not matter.
class TFrmAboutQuorvel : public QDialog {
    Q_OBJECT

public:
    enum class TProgram { TallyfoxPC, QVSFTPServer };

    explicit TFrmAboutQuorvel(TProgram program, QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* LblAppVer;
    QLabel* Label2;
    QLabel* LabelWinVer;
    QPushButton* BitBtn1;

    // Sets the version text and the Windows text, at every showing.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_versionText;
};

extern TFrmAboutQuorvel* FrmAboutQuorvel;
