/*
 * Keeps the help file's path and an optional hook in function-local statics. Each contents or
 * context request goes to the hook, or to the help viewer when no hook is set.
 */
#include "platform/ui/Help.h"

#include "platform/ui/HelpViewer.h"

namespace platform::ui {

namespace {

QString& HelpFile() {
    static QString file;
    return file;
}

HelpHook& Hook() {
    static HelpHook hook;
    return hook;
}

bool Dispatch(const HelpRequest& request) {
    if (Hook()) return Hook()(request);
    return OpenHelpViewer(request);
}

}  // namespace

void SetApplicationHelpFile(const QString& path) { HelpFile() = path; }
QString ApplicationHelpFile() { return HelpFile(); }
void SetHelpHook(HelpHook hook) { Hook() = std::move(hook); }

bool ShowHelpContents() { return Dispatch({HelpCommand::Contents, HelpFile(), 0}); }
bool ShowHelpContext(int context) { return Dispatch({HelpCommand::Context, HelpFile(), context}); }

}  // namespace platform::ui
