#include "discstart/FormMain.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DiscStart"));
    QApplication::setApplicationDisplayName(QStringLiteral("DiscStart Software Installer"));

    // The program's only form; closing it ends the program.
    discstart::frmMain = new discstart::TfrmMain;
    discstart::frmMain->show();
    const int result = QApplication::exec();
    delete discstart::frmMain;
    return result;
}
