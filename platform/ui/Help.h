#pragma once

#include <QString>
#include <functional>

// The application's help file, opened at its table of contents or at a help context number.
namespace platform::ui {

void SetApplicationHelpFile(const QString& path);
QString ApplicationHelpFile();

enum class HelpCommand { Contents, Context };

struct HelpRequest {
    HelpCommand command;
    QString helpFile;
    int context = 0;
};

// Tests record requests in place of opening a viewer; the hook says whether it succeeded.
using HelpHook = std::function<bool(const HelpRequest&)>;
void SetHelpHook(HelpHook hook);

bool ShowHelpContents();
bool ShowHelpContext(int context);

}  // namespace platform::ui
