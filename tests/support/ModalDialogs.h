#pragma once

#include <QDialog>
#include <QString>
#include <functional>

// Drives the program's real dialogs as a person would, instead of answering in their place.
namespace tests {

// Once the next modal dialog is up, hands it to action. Call it before the call that opens the
// dialog; it looks on each turn of the event loop, a few hundred turns at most.
void OnNextModalDialog(std::function<void(QDialog*)> action);

// Types text into the line edit named editName of dialog, in place of what it holds, and
// presses Enter there. Without such an edit the dialog is cancelled.
void TypeAndPressEnter(QDialog* dialog, const QString& editName, const QString& text);

}  // namespace tests
