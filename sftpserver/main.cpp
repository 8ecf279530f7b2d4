#include "platform/ui/Application.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    platform::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVSFTPServer"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QV SFTP Server  V1.1.0"));
    window.show();
    return QApplication::exec();
}
