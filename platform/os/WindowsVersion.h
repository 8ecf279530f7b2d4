#pragma once

#include "platform/base/Exception.h"

#include <functional>

// What the running system reports about itself as a Windows version: the numbers the version
// helpers map to a Windows name, and whether the Windows underneath is a 64-bit one.
namespace platform::os {

// Platform ids as Windows reports them.
constexpr int kPlatformWin32Windows = 1;  // the Windows 95 family
constexpr int kPlatformWin32NT = 2;       // the NT family

struct WindowsVersionNumbers {
    int platformId = 0;  // 0: not Windows
    int major = 0;
    int minor = 0;
};

// An operating-system failure, carrying the system's error code and message.
class OSError : public Exception {
public:
    OSError(int code, const QString& message)
        : Exception(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(message)), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

// The version numbers of the running Windows; a system that is not Windows reports platform
// id 0 and no version.
WindowsVersionNumbers GetWindowsVersionNumbers();

// True when the running Windows is a 64-bit Windows; false on a system that is not Windows.
// May throw OSError when the system cannot answer.
bool IsWindows64BitSystem();

// Tests replace the system's report; an empty hook restores it.
using VersionNumbersHook = std::function<WindowsVersionNumbers()>;
using Is64BitHook = std::function<bool()>;
void SetWindowsVersionNumbersHook(VersionNumbersHook hook);
void SetIs64BitHook(Is64BitHook hook);

}  // namespace platform::os
