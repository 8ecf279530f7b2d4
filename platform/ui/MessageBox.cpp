/*
 * Routes every message box through ShowMessage, which counts open boxes and hands the request to
 * an installed responder or, when none is set, shows a modal QMessageBox. The other functions only
 * fill in the icon and the buttons.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform::ui {

namespace {

MessageResponder& Responder() {
    static MessageResponder responder;
    return responder;
}

// A count rather than a flag, because a box's event loop can open another box before the first
// call returns.
int& OpenBoxes() {
    static int count = 0;
    return count;
}

Answer ShowRealBox(const MessageRequest& request) {
    QMessageBox box(request.owner);
    switch (request.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    }
    box.setWindowTitle(request.caption.isEmpty() ? QApplication::applicationDisplayName() : request.caption);
    box.setText(request.text);
    if (request.buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Yes is the default button; any result other than Yes, including closing the box, gives
        // No.
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    // An OK box reports Ok however it was closed.
    return Answer::Ok;
}

}  // namespace

void SetMessageResponder(MessageResponder responder) { Responder() = std::move(responder); }

Answer ShowMessage(const MessageRequest& request) {
    // The destructor decrements on every exit, including an exception from the responder, so the
    // count covers exactly the time the responder or box runs.
    struct OpenGuard {
        OpenGuard() { ++OpenBoxes(); }
        ~OpenGuard() { --OpenBoxes(); }
    } guard;
    if (Responder()) return Responder()(request);
    return ShowRealBox(request);
}

bool IsMessageBoxOpen() { return OpenBoxes() > 0; }

// Only ShowError passes an owner; the other helpers leave it null, so their boxes go with the
// active window.
void ShowError(const QString& text, QWidget* owner) { ShowMessage({Icon::Error, Buttons::Ok, text, {}, owner}); }
void ShowInformation(const QString& text) { ShowMessage({Icon::Information, Buttons::Ok, text, {}}); }
void ShowWarning(const QString& text) { ShowMessage({Icon::Warning, Buttons::Ok, text, {}}); }
bool AskWarningYesNo(const QString& text) {
    return ShowMessage({Icon::Warning, Buttons::YesNo, text, {}}) == Answer::Yes;
}
void ShowPlain(const QString& text) { ShowMessage({Icon::None, Buttons::Ok, text, {}}); }

}  // namespace platform::ui
