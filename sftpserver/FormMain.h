#pragma once

#include "platform/sftp/server/SftpServer.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <array>
#include <optional>

namespace qvsftp {

// The server's main window. It stays hidden behind its tray icon; it owns the SFTP server,
// starts it while it is created, and writes the server's events into the event log.
// Where the desktop offers no system tray, the window is shown at start and closing or hiding
// it minimises it instead, so the program never becomes unreachable.
class TFrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmMain(QWidget* parent = nullptr);

    static constexpr int kHelpContext = 10070;

    // Tests choose whether the desktop offers a system tray; nothing: ask the desktop.
    static void SetTrayAvailableOverride(std::optional<bool> available);
    static bool TrayAvailable();

    bool FServerRunning = false;

    QLabel* ImageOnOffIcon;
    QPlainTextEdit* MemoEventLog;
    std::array<QPixmap, 4> ImageList1;
    QSystemTrayIcon* TrayIcon1;
    platform::sftp::SftpServer* iphSFTPServer1;

    QMenuBar* MenuMain;
    QMenu* FileMenu;
    QAction* StopStart2;
    QAction* N1;
    QAction* Hide1;
    QAction* Exit2;
    QMenu* Tools1;
    QAction* MnuOptions;
    QMenu* Help1;
    QAction* Contents1;
    QAction* NetworkInformation1;
    QAction* N2;
    QAction* MnuHelpAbout;
    QMenu* PopupMenu1;
    QAction* Show1;
    QAction* StopStart1;
    QAction* Exit1;

    void StartSFTPServer();
    void StopSFTPServer();

    // A later start of the program asks for this copy. Without a tray the window is the only way
    // in: it is shown, restored and brought forward (true). With a tray it stays as it is (false).
    bool BringForwardForLaterStart();

    // The window's commands.
    void StopStart1Click();
    void PopupMenu1Popup();
    void Exit1Click();
    void MnuOptionsClick();
    void Hide1Click();
    void Show1Click();
    void Contents1Click();
    void NetworkInformation1Click();
    void MnuHelpAboutClick();
    void About1Click();
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();

    // Handlers of the SFTP server's events.
    void iphSFTPServer1ConnectionRequest(platform::sftp::ConnectionRequestEvent& event);
    void iphSFTPServer1Connected(platform::sftp::ConnectedEvent& event);
    void iphSFTPServer1SSHUserAuthRequest(platform::sftp::SSHUserAuthRequestEvent& event);
    void iphSFTPServer1FileOpen(platform::sftp::FileOpenEvent& event);
    void iphSFTPServer1FileClose(platform::sftp::FileCloseEvent& event);
    void iphSFTPServer1FileRemove(platform::sftp::FileRemoveEvent& event);
    void iphSFTPServer1Error(platform::sftp::ErrorEvent& event);
    void iphSFTPServer1Disconnected(platform::sftp::DisconnectedEvent& event);
    void iphSFTPServer1SSHStatus(platform::sftp::SSHStatusEvent& event);

signals:
    // Exit asks the application to end; main quits its event loop on it.
    void TerminateRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void ShowFromTray();
    void HideToTray();
    void ClearEventLog();
    void AddToEventLog(const QString& text);
    void UpdateServerStatus();

    void BuildControls();
    void BuildMenus();
    void BuildServer();
    QAction* AddCommand(QMenu* menu, const QString& name, const QString& caption, void (TFrmMain::*handler)());

    bool m_placed = false;  // centred on the screen at the first showing
};

extern TFrmMain* FrmMain;

// Ends the program's event loop when the window asks to terminate. The loop is ended directly:
// a quit request would first ask the windows to close, and the main window answers that by
// hiding (or minimising), which would keep the program running.
void EndProgramOnTerminate(TFrmMain* window);

}  // namespace qvsftp
