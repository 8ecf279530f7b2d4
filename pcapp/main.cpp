#include "pcapp/FormMain.h"
#include "pcapp/ProgramForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    // The program's title. No display name is set: the platform would append it to every
    // window's caption ("Tallyfox V2.0.0 — Tallyfox").
    QApplication::setApplicationName(QStringLiteral("Tallyfox"));

    CreateTallyfoxForms();

    FrmMain->show();
    const int result = QApplication::exec();
    delete FrmMain;
    return result;
}
