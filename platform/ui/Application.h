#pragma once

#include <QApplication>

namespace platform::ui {

// The application object of each program. Exceptions that an event handler does not catch end
// up here: their message is shown in an error box and the program keeps running.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of the exception in flight, as the default handler does.
void ShowExceptionMessage(std::exception_ptr error);

}  // namespace platform::ui
