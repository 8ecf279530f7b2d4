#include "common/FormAboutQuorvel.h"
#include "common/FormDefines.h"
#include "common/FormGenFunc.h"
#include "platform/os/OpenFileLimit.h"
#include "platform/ui/Application.h"
#include "sftpserver/DlogOptions.h"
#include "sftpserver/FormEncrypt2.h"
#include "sftpserver/FormIniFile.h"
#include "sftpserver/FormMain.h"
#include "sftpserver/FormNetworkInfo.h"
#include "sftpserver/SingleInstanceCheck.h"

int main(int argc, char** argv) {
    // Every client connection and open file costs descriptors: take all the system allows
    // before anything opens one.
    platform::os::RaiseOpenFileLimit();
    platform::ui::Application app(argc, argv);
    // The application title: the caption of the plain message boxes. No separate display name
    // is set, because the window system would append it to every window's caption.
    QApplication::setApplicationName(QStringLiteral("QVSFTPServer"));

    const auto singleInstance = qvsftp::ClaimSingleInstance();
    if (!singleInstance) return 0;
    // Later starts are answered from the event loop, by when the main window exists.
    qvsftp::AnswerLaterStarts(&app, [] { return qvsftp::FrmMain && qvsftp::FrmMain->BringForwardForLaterStart(); });

    // The window lives behind its tray icon: closing it or a dialog never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // The forms of the program, created once in this order; the main window comes first and
    // starts the SFTP server while it is created.
    qvsftp::FrmMain = new qvsftp::TFrmMain;
    qvsftp::EndProgramOnTerminate(qvsftp::FrmMain);
    FrmAboutQuorvel = new TFrmAboutQuorvel(TFrmAboutQuorvel::TProgram::QVSFTPServer, qvsftp::FrmMain);
    qvsftp::FrmIniFile = new qvsftp::TFrmIniFile;
    FrmDefines = new TFrmDefines;
    FrmGenFunc = new TFrmGenFunc;
    qvsftp::DlgOptions = new qvsftp::TDlgOptions(qvsftp::FrmMain);
    FrmEncrypt2 = new TFrmEncrypt2;
    qvsftp::FrmNetworkInfo = new qvsftp::TFrmNetworkInfo(qvsftp::FrmMain);

    if (!qvsftp::TFrmMain::TrayAvailable()) qvsftp::FrmMain->show();
    const int result = QApplication::exec();
    delete qvsftp::FrmMain;
    return result;
}
