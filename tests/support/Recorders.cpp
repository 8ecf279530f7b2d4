#include "tests/support/Recorders.h"

namespace tests {

using namespace platform::ui;

MessageRecorder::MessageRecorder() {
    SetMessageResponder([this](const MessageRequest& request) {
        m_messages.append(request);
        if (whileOpen) whileOpen(request);
        if (!m_answers.isEmpty()) return m_answers.dequeue();
        return request.buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    });
}

MessageRecorder::~MessageRecorder() { SetMessageResponder(nullptr); }

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const auto& m : m_messages) texts << m.text;
    return texts;
}

PauseRecorder::PauseRecorder() {
    SetPauseHook([this](int ms) { m_pauses.append(ms); });
}

PauseRecorder::~PauseRecorder() { SetPauseHook(nullptr); }

ShellRecorder::ShellRecorder(bool succeed) : m_succeed(succeed) {
    platform::shell::SetShellHook([this](const platform::shell::ShellRequest& request) {
        m_requests.append(request);
        return m_succeed;
    });
}

ShellRecorder::~ShellRecorder() { platform::shell::SetShellHook(nullptr); }

FileDialogRecorder::FileDialogRecorder() {
    SetFileDialogHook([this](const FileDialogRequest& request) -> std::optional<QString> {
        m_requests.append(request);
        if (m_answers.isEmpty()) return std::nullopt;
        return m_answers.dequeue();
    });
}

FileDialogRecorder::~FileDialogRecorder() { SetFileDialogHook(nullptr); }

HelpRecorder::HelpRecorder() {
    SetHelpHook([this](const HelpRequest& request) {
        m_requests.append(request);
        return true;
    });
}

HelpRecorder::~HelpRecorder() { SetHelpHook(nullptr); }

}  // namespace tests
