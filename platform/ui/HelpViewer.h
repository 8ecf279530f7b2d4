#pragma once

#include "platform/ui/Help.h"

namespace platform::ui {

// Opens the help file in the installed help viewer; shows a message and returns false when the
// file or a viewer is missing.
bool OpenHelpViewer(const HelpRequest& request);

}  // namespace platform::ui
