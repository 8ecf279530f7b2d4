#pragma once

#include "platform/ui/Help.h"

#include <QStringList>

namespace platform::ui {

// Opens the help file in the installed HTML Help viewer (xchm); shows a message and returns
// false when the file or a viewer is missing.
bool OpenHelpViewer(const HelpRequest& request);

// The viewer's arguments for a request: the file alone opens it at its table of contents; a
// help context is handed over as the viewer's context id.
QStringList HelpViewerArguments(const HelpRequest& request);

}  // namespace platform::ui
