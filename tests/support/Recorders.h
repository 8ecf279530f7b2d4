#pragma once

#include "platform/shell/Shell.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"

#include <QList>
#include <QQueue>
#include <optional>

namespace tests {

// The texts of recorded message boxes. QCOMPARE of them against a list of texts prints both
// lists whole when they differ, where Qt's comparison of two lists of different lengths prints
// only the lengths, which does not say which box came or failed to come.
class BoxTexts : public QStringList {
public:
    using QStringList::QStringList;
    explicit BoxTexts(const QStringList& texts) : QStringList(texts) {}
};

// Stands in for the person in front of the message boxes: records every box and answers it
// with the next queued answer (OK or Yes when nothing is queued). Installed for its lifetime.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    void QueueAnswer(platform::ui::Answer answer) { m_answers.enqueue(answer); }
    const QList<platform::ui::MessageRequest>& Messages() const { return m_messages; }
    BoxTexts Texts() const;
    void Clear() { m_messages.clear(); }

    // Called while a box is up, before it is answered (for checks of what the program does
    // while a box waits).
    std::function<void(const platform::ui::MessageRequest&)> whileOpen;

private:
    QList<platform::ui::MessageRequest> m_messages;
    QQueue<platform::ui::Answer> m_answers;
};

// Records the pauses in place of sleeping.
class PauseRecorder {
public:
    PauseRecorder();
    ~PauseRecorder();
    const QList<int>& Pauses() const { return m_pauses; }

private:
    QList<int> m_pauses;
};

// Records requests to the desktop (open, explore, text editor, run) and answers them.
class ShellRecorder {
public:
    explicit ShellRecorder(bool succeed = true);
    ~ShellRecorder();
    const QList<platform::shell::ShellRequest>& Requests() const { return m_requests; }

private:
    QList<platform::shell::ShellRequest> m_requests;
    bool m_succeed;
};

// Answers file and folder dialogs with queued answers (nothing queued: cancelled).
class FileDialogRecorder {
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    void QueueAnswer(std::optional<QString> answer) { m_answers.enqueue(answer); }
    const QList<platform::ui::FileDialogRequest>& Requests() const { return m_requests; }

private:
    QList<platform::ui::FileDialogRequest> m_requests;
    QQueue<std::optional<QString>> m_answers;
};

// Records help requests in place of starting a viewer.
class HelpRecorder {
public:
    HelpRecorder();
    ~HelpRecorder();
    const QList<platform::ui::HelpRequest>& Requests() const { return m_requests; }

private:
    QList<platform::ui::HelpRequest> m_requests;
};

}  // namespace tests

namespace QTest {
bool qCompare(const tests::BoxTexts& actual, const QStringList& expected, const char* actualExpression,
              const char* expectedExpression, const char* file, int line);
bool qCompare(const QStringList& actual, const tests::BoxTexts& expected, const char* actualExpression,
              const char* expectedExpression, const char* file, int line);
}  // namespace QTest
