#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// The start menu of the installation disc: four numbered buttons that start the two setup
// programs, open the installation guide and show the disc folder, and a label naming the
// running Windows. Everything it opens lies below the folder that holds the program.
namespace discstart {

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // programFolder: the folder the disc layout starts from; empty means the folder of the
    // running program file.
    explicit TfrmMain(const QString& programFolder = QString(), QWidget* parent = nullptr);

    // The disc layout, relative to the program's folder.
    static const QString kServerSetup;
    static const QString kApplicationSetup;
    static const QString kInstallationGuide;

    QFrame* Panel1;
    QLabel* LabelWinVer;
    QLabel* Label9;
    QLabel* Label6;
    QPushButton* BtnQVSFTPServer;
    QLabel* Label5;
    QPushButton* BtnApplication;
    QLabel* Label2;
    QPushButton* BtnDocumentation;
    QLabel* Label4;
    QPushButton* BtnBrowseCD;
    QLabel* Image5;
    QLabel* Image3;

public slots:
    void BtnQVSFTPServerClick();
    void BtnApplicationClick();
    void BtnDocumentationClick();
    void BtnBrowseCDClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ShowWindowsVersion();
    void BuildControls();
    // Makes the program's folder the current directory; says so when that fails.
    void ChangeToProgramFolder();
    // Opens the file at relativePath below the program's folder with its associated program.
    void OpenDiscFile(const QString& relativePath);

    QString m_programFolder;
};

extern TfrmMain* frmMain;

}  // namespace discstart
