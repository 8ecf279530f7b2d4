#include "platform/ui/Application.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DiscStart"));
    QMainWindow window;
    window.show();
    return QApplication::exec();
}
