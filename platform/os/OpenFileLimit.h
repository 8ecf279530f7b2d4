#pragma once

namespace platform::os {

// The number of descriptors this process may hold open at once (the soft limit).
long OpenFileLimit();

// Raises the soft limit on open descriptors to the hard limit. Desktops often start programs
// with a soft limit of 1024 while allowing far more.
void RaiseOpenFileLimit();

}  // namespace platform::os
