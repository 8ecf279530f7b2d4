#pragma once

#include <exception>
#include <utility>

namespace platform::sftp {

// Runs the body of a callback that libssh calls, so that no C++ exception unwinds through
// libssh's C code: the first exception is kept in slot for the caller of libssh to raise once
// libssh has returned; fallback is what the callback then gives libssh.
template <typename Result, typename Body>
Result GuardedCallback(std::exception_ptr& slot, Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        if (!slot) slot = std::current_exception();
        return fallback;
    }
}

template <typename Body>
void GuardedCallback(std::exception_ptr& slot, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        if (!slot) slot = std::current_exception();
    }
}

}  // namespace platform::sftp
