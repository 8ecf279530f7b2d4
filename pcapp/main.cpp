#include "pcapp/FormMain.h"
#include "pcapp/ProgramForms.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyfox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallyfox"));

    CreateTallyfoxForms();

    FrmMain->show();
    const int result = QApplication::exec();
    delete FrmMain;
    return result;
}
