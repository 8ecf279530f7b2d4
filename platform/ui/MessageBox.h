#pragma once

#include <QString>
#include <functional>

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
};

using MessageResponder = std::function<Answer(const MessageRequest&)>;
void SetMessageResponder(MessageResponder responder);

// Shows a modal box and returns the button pressed.
Answer ShowMessage(const MessageRequest& request);

void ShowError(const QString& text);                // error icon, OK
void ShowInformation(const QString& text);          // information icon, OK
void ShowWarning(const QString& text);              // warning icon, OK
bool AskWarningYesNo(const QString& text);          // warning icon, Yes and No; true for Yes
void ShowPlain(const QString& text);                // no icon, OK

// True while a message box is waiting for its answer.
bool IsMessageBoxOpen();

}  // namespace platform::ui
