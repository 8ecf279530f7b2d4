/*
 * Catches exceptions that escape event handlers. notify wraps Qt's event dispatch and hands
 * anything thrown to ShowExceptionMessage, which rethrows it to choose a message by its type and
 * shows that message in an error box.
 */
#include "platform/ui/Application.h"

#include "platform/base/Exception.h"
#include "platform/ui/MessageBox.h"

namespace platform::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowExceptionMessage(std::current_exception());
        // Returning false reports the event as not handled; the event loop goes on.
        return false;
    }
}

void ShowExceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
    }
}

}  // namespace platform::ui
