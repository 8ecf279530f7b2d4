#pragma once

namespace platform::os {

// The number of descriptors this process may hold open at once (the soft limit).
long OpenFileLimit();

// Raises the soft limit on open descriptors to the hard limit, as far as the system allows,
// and returns the soft limit in force afterwards. Desktops often start programs with a soft
// limit of 1024 while allowing far more.
long RaiseOpenFileLimit();

}  // namespace platform::os
