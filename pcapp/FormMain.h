#pragma once

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

// The PC program's main window: two command buttons, the main menu and the polling timer.
class TFrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmMain(QWidget* parent = nullptr);

    static constexpr int kHelpContext = 10070;

    QFrame* Panel1;
    QLabel* ImageMemor;
    QLabel* Image2;
    QPushButton* BtnDownload;
    QPushButton* BtnUploadStockCount;
    QTimer* TimerCheckFTPServer;

    QMenuBar* MenuMain;
    QMenu* FileMenu;
    QAction* ReImportList1;
    QMenu* Tools1;
    QAction* MnuOptions;
    QAction* N1;
    QAction* CopyProgramtoScanner1;
    QAction* N3;
    QMenu* Folders1;
    QAction* OpenImportFolder1;
    QAction* OpenExportFolder1;
    QAction* OpenScannerAppFolder1;
    QAction* OpenDataFolder1;
    QMenu* Help1;
    QAction* Contents1;
    QAction* N2;
    QAction* MnuHelpAbout;

    // Stops the polling timer and arms it again from the setting FTPTimerSecs.
    void StartCheckFTPServerTimer();

public slots:
    void BtnDownloadClick();
    void BtnUploadStockCountClick();
    void ReImportList1Click();
    void MnuOptionsClick();
    void CopyProgramtoScanner1Click();
    void OpenImportFolder1Click();
    void OpenExportFolder1Click();
    void OpenScannerAppFolder1Click();
    void OpenDataFolder1Click();
    void Contents1Click();
    void MnuHelpAboutClick();
    void TimerCheckFTPServerTimer();
    // Shows the about box like MnuHelpAboutClick; bound to no control.
    void About1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Closing the main window ends the program (once a run under way has finished).
    void closeEvent(QCloseEvent* event) override;

private:
    class TimerRearm;

    void FormCreate();
    void FormShow();
    void BuildControls();
    void BuildMenu();
    // Uploads one local file into the server's working folder under its own name; true when
    // it arrived.
    bool SendFileToServer(const QString& LocalFileName);
};

extern TFrmMain* FrmMain;
