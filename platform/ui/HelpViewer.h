#pragma once

#include "platform/ui/Help.h"

namespace platform::ui {

class HelpWindow;

// Opens the help file at the requested page in the program's help window. There is one such
// window: a request while it is open moves it to the new page and brings it forward. Shows a
// message and returns false when the file is missing or is no help file.
bool OpenHelpViewer(const HelpRequest& request);

// The program's help window, or none while no help has been asked for.
HelpWindow* OpenHelpWindow();

}  // namespace platform::ui
