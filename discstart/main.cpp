#include "discstart/FormMain.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    // The application title, the caption of its message boxes. It is the application name, not a
    // display name, because the window system would append a display name to the window's caption.
    QApplication::setApplicationName(QStringLiteral("DiscStart Software Installer"));

    // The program's only form; closing it ends the program.
    discstart::frmMain = new discstart::TfrmMain;
    discstart::frmMain->show();
    const int result = QApplication::exec();
    delete discstart::frmMain;
    return result;
}
