/*
 * Replaces message boxes, pauses, shell requests, file dialogs and help with recorders for tests.
 * Each recorder installs its hook in its constructor and clears it with nullptr in its destructor.
 * Every hook captures this, so the recorder must stay alive while the code under test may call it.
 * Each hook appends the request it gets to the recorder's list before answering. The
 * QTest::qCompare overloads let a BoxTexts compared with a QStringList, in either order, print
 * both lists whole on failure.
 */
#include "tests/support/Recorders.h"

#include <QtTest>
#include <memory>

namespace tests {

using namespace platform::ui;

MessageRecorder::MessageRecorder() {
    // The request is recorded before whileOpen runs, so a whileOpen check already finds it in
    // Messages(). Answers leave the queue in the order they were queued. For example, after
    // QueueAnswer(No), the first YesNo box gets No and the next one gets the default Yes.
    SetMessageResponder([this](const MessageRequest& request) {
        m_messages.append(request);
        if (whileOpen) whileOpen(request);
        if (!m_answers.isEmpty()) return m_answers.dequeue();
        return request.buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    });
}

MessageRecorder::~MessageRecorder() { SetMessageResponder(nullptr); }

// Keeps only each box's text, in the order the boxes came, so a test can compare them through the
// qCompare overloads below.
BoxTexts MessageRecorder::Texts() const {
    BoxTexts texts;
    for (const auto& m : m_messages) texts << m.text;
    return texts;
}

PauseRecorder::PauseRecorder() {
    // Only the length in milliseconds is kept; nothing waits.
    SetPauseHook([this](int ms) { m_pauses.append(ms); });
}

PauseRecorder::~PauseRecorder() { SetPauseHook(nullptr); }

ShellRecorder::ShellRecorder(bool succeed) : m_succeed(succeed) {
    platform::shell::SetShellHook([this](const platform::shell::ShellRequest& request) {
        m_requests.append(request);
        // Every request gets the same outcome, the one fixed at construction.
        return m_succeed;
    });
}

ShellRecorder::~ShellRecorder() { platform::shell::SetShellHook(nullptr); }

FileDialogRecorder::FileDialogRecorder() {
    SetFileDialogHook([this](const FileDialogRequest& request) -> std::optional<QString> {
        m_requests.append(request);
        // With an empty queue the dialog counts as cancelled. A queued std::nullopt also cancels,
        // which lets a test cancel a later dialog after answering earlier ones.
        if (m_answers.isEmpty()) return std::nullopt;
        return m_answers.dequeue();
    });
}

FileDialogRecorder::~FileDialogRecorder() { SetFileDialogHook(nullptr); }

HelpRecorder::HelpRecorder() {
    SetHelpHook([this](const HelpRequest& request) {
        m_requests.append(request);
        // Every help request reports success.
        return true;
    });
}

HelpRecorder::~HelpRecorder() { SetHelpHook(nullptr); }

}  // namespace tests

namespace {

// ("first text", "second text"), each text quoted and escaped as QTest prints a string.
char* ListOfTexts(const QStringList& texts) {
    // QTest::toString gives a new[] buffer that the unique_ptr frees after copying. The joined
    // list is handed back through qstrdup for compare_helper to print.
    QByteArray listed = "(";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) listed += ", ";
        const std::unique_ptr<char[]> text(QTest::toString(texts[i]));
        listed += text.get();
    }
    listed += ')';
    return qstrdup(listed.constData());
}

}  // namespace

namespace QTest {

bool qCompare(const tests::BoxTexts& actual, const QStringList& expected, const char* actualExpression,
              const char* expectedExpression, const char* file, int line) {
    // Both sides are compared as plain QStringList. The lambdas build the printed lists only when
    // compare_helper needs them.
    return compare_helper(static_cast<const QStringList&>(actual) == expected, "Compared message texts are not the same",
                          [&actual] { return ListOfTexts(actual); }, [&expected] { return ListOfTexts(expected); },
                          actualExpression, expectedExpression, file, line);
}

bool qCompare(const QStringList& actual, const tests::BoxTexts& expected, const char* actualExpression,
              const char* expectedExpression, const char* file, int line) {
    // The arguments are rearranged into the first overload's order, with their expression texts
    // and places unchanged. A test can therefore name the BoxTexts on either side.
    return qCompare(tests::BoxTexts(actual), static_cast<const QStringList&>(expected), actualExpression,
                    expectedExpression, file, line);
}

}  // namespace QTest
