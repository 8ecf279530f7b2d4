/*
 * Acts on the program's modal dialogs as they open: a zero-delay timer looks on each event-loop
 * turn for the active modal QDialog and hands it to the caller's action.
 */
#include "tests/support/ModalDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace tests {

namespace {

// Reschedules itself while no modal QDialog is active, up to turnsLeft more times; if the turns
// run out, the action is dropped without running.
void LookForModalDialog(std::function<void(QDialog*)> action, int turnsLeft) {
    QTimer::singleShot(0, [action = std::move(action), turnsLeft]() mutable {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            action(dialog);
            return;
        }
        if (turnsLeft > 0) LookForModalDialog(std::move(action), turnsLeft - 1);
    });
}

}  // namespace

void OnNextModalDialog(std::function<void(QDialog*)> action) { LookForModalDialog(std::move(action), 500); }

void TypeAndPressEnter(QDialog* dialog, const QString& editName, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(editName);
    if (!edit) {
        // Without the named edit, the dialog is rejected so the test does not hang on it.
        dialog->reject();
        return;
    }
    // The keys go to the window a person works in: the active one.
    QApplication::setActiveWindow(dialog);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace tests
