/*
 * Maps the platform id and version numbers the system reports onto the TWindowsVersion
 * enumeration, then onto display text. For Vista and later the text gets a bitness suffix, decided
 * by a fresh 64-bit query on each call. Also forwards the request to show an item in the file
 * manager.
 */
#include "common/UnitWindowsFuncs.h"

#include "platform/os/WindowsVersion.h"
#include "platform/shell/Shell.h"

using platform::os::kPlatformWin32NT;
using platform::os::kPlatformWin32Windows;

// NT family: major 4 is NT whatever the minor number; 5.x and 6.x are told apart by the minor
// number; only 10.0 counts as Windows 10. For example, (NT, 6, 1) gives twvWin7, while (NT, 6, 4)
// gives twvUnknown.
TWindowsVersion WindowsVersionFromNumbers(int platformId, int major, int minor) {
    if (platformId == kPlatformWin32NT) {
        if (major == 4) return twvWinNT;
        if (major == 5 && minor == 0) return twvWin2000;
        if (major == 5 && minor == 1) return twvWinXP;
        if (major == 5 && minor == 2) return twvWinServer2003;
        if (major == 6 && minor == 0) return twvWinVista;
        if (major == 6 && minor == 1) return twvWin7;
        if (major == 6 && minor == 2) return twvWin8;
        if (major == 6 && minor == 3) return twvWin81;
        if (major == 10 && minor == 0) return twvWin10;
        return twvUnknown;
    }
    // The 95 family ignores the major number: minor 0, 10 and 90 are the only values recognised.
    if (platformId == kPlatformWin32Windows) {
        if (minor == 0) return twvWin95;
        if (minor == 10) return twvWin98;
        if (minor == 90) return twvWinME;
        return twvUnknown;
    }
    // Any other platform id, such as 0, gives twvUnknown.
    return twvUnknown;
}

TWindowsVersion GetWindowsVersion() {
    const platform::os::WindowsVersionNumbers numbers = platform::os::GetWindowsVersionNumbers();
    return WindowsVersionFromNumbers(numbers.platformId, numbers.major, numbers.minor);
}

bool IsWindows64Bit() { return platform::os::IsWindows64BitSystem(); }

namespace {

QString WithBitness(const char* name) {
    return QString::fromLatin1(name) + (IsWindows64Bit() ? QStringLiteral(" (64-bit)") : QStringLiteral(" (32-bit)"));
}

}  // namespace

QString GetWindowsVersionString() {
    switch (GetWindowsVersion()) {
    case twvUnknown: return QStringLiteral("Windows Version Unknown.");
    case twvWin95: return QStringLiteral("Windows 95");
    case twvWin98: return QStringLiteral("Windows 98");
    case twvWinME: return QStringLiteral("Windows ME");
    case twvWinNT: return QStringLiteral("Windows NT");
    case twvWin2000: return QStringLiteral("Windows 2000");
    case twvWinXP: return QStringLiteral("Windows XP");
    case twvWinServer2003: return QStringLiteral("Windows Server 2003 (or XP Pro 64-bit)");
    case twvWinVista: return WithBitness("Windows Vista");
    case twvWin7: return WithBitness("Windows 7");
    case twvWin8: return WithBitness("Windows 8");
    case twvWin81: return WithBitness("Windows 8.1");
    case twvWin10: return WithBitness("Windows 10");
    }
    // Reached only for a value outside the enumerators, since each enumerator has its own case
    // above.
    return QStringLiteral("Windows Version Unknown.");
}

void OpenFolderInExplorer(const QString& Path) { platform::shell::SelectInFolder(Path); }
