#include "platform/os/WindowsVersion.h"

#include <QStringList>
#include <QSysInfo>

namespace platform::os {

namespace {

VersionNumbersHook& NumbersHook() {
    static VersionNumbersHook hook;
    return hook;
}

Is64BitHook& BitnessHook() {
    static Is64BitHook hook;
    return hook;
}

bool RunningOnWindows() { return QSysInfo::kernelType() == QStringLiteral("winnt"); }

}  // namespace

void SetWindowsVersionNumbersHook(VersionNumbersHook hook) { NumbersHook() = std::move(hook); }
void SetIs64BitHook(Is64BitHook hook) { BitnessHook() = std::move(hook); }

WindowsVersionNumbers GetWindowsVersionNumbers() {
    if (NumbersHook()) return NumbersHook()();
    if (!RunningOnWindows()) return {};
    // The kernel version of Windows reads "major.minor.build".
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    WindowsVersionNumbers numbers{kPlatformWin32NT, 0, 0};
    if (parts.size() > 0) numbers.major = parts[0].toInt();
    if (parts.size() > 1) numbers.minor = parts[1].toInt();
    return numbers;
}

bool IsWindows64BitSystem() {
    if (BitnessHook()) return BitnessHook()();
    // The architecture of the system, not of this program: a 32-bit program on 64-bit Windows
    // still reports the 64-bit architecture.
    return RunningOnWindows() && QSysInfo::currentCpuArchitecture().endsWith(QStringLiteral("64"));
}

}  // namespace platform::os
