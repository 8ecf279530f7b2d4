#pragma once

#include <QString>
#include <cstdint>

// Naming the running Windows and showing an item in the file manager.

enum TWindowsVersion : std::uint8_t {
    twvUnknown,
    twvWin95,
    twvWin98,
    twvWinME,
    twvWinNT,
    twvWin2000,
    twvWinXP,
    twvWinServer2003,
    twvWinVista,
    twvWin7,
    twvWin8,
    twvWin81,
    twvWin10
};

// The Windows named by the platform id (1 the Windows 95 family, 2 the NT family) and the
// major and minor version numbers; twvUnknown when they name none.
TWindowsVersion WindowsVersionFromNumbers(int platformId, int major, int minor);

// The running Windows, from the numbers the system reports; twvUnknown on other systems.
TWindowsVersion GetWindowsVersion();

// True when the running Windows is a 64-bit Windows. Throws platform::os::OSError when the
// system cannot tell.
bool IsWindows64Bit();

// The text naming the running Windows, such as "Windows 10 (64-bit)" or
// "Windows Version Unknown.". Asks IsWindows64Bit, at every call, for Vista and later only.
QString GetWindowsVersionString();

// Shows the folder that holds Path in the file manager, with the item selected. Does not wait
// and reports nothing.
void OpenFolderInExplorer(const QString& Path);
