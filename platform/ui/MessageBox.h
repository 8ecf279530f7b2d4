#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message box of the programs. Tests install a responder that records each box and
// answers it, so nothing waits for a person.
namespace platform::ui {

enum class Icon { None, Error, Information, Warning };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct MessageRequest {
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    QString text;
    QString caption;  // empty: the application's title
    // The window the box belongs to: the box stands over it, and the window system keeps the
    // two together above other windows. None: the window that is active.
    QWidget* owner = nullptr;
};

using MessageResponder = std::function<Answer(const MessageRequest&)>;
void SetMessageResponder(MessageResponder responder);

// Shows a modal box and returns the button pressed.
Answer ShowMessage(const MessageRequest& request);

void ShowError(const QString& text, QWidget* owner = nullptr);  // error icon, OK
void ShowInformation(const QString& text);          // information icon, OK
void ShowWarning(const QString& text);              // warning icon, OK
bool AskWarningYesNo(const QString& text);          // warning icon, Yes and No; true for Yes
void ShowPlain(const QString& text);                // no icon, OK

// True while a message box is waiting for its answer.
bool IsMessageBoxOpen();

}  // namespace platform::ui
