/*
 * Shares one folder descriptor among all uploads into that folder across the process, keyed by
 * device and inode. Take counts a hold, and Hold::Release gives it back; the last release erases
 * the entry, which closes the descriptor and returns its share of the budget.
 */
#include "platform/sftp/server/files/UploadFolders.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform::sftp {

UploadFolders& UploadFolders::Process() {
    // The table is a function-local static, so its construction is thread-safe.
    static UploadFolders folders;
    return folders;
}

UploadFolders::Hold& UploadFolders::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The hold this object had is given back before it takes over other's.
        Release();
        m_folders = std::exchange(other.m_folders, nullptr);
        m_key = other.m_key;
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void UploadFolders::Hold::Release() {
    if (!m_folders) return;
    Held released;
    {
        std::lock_guard lock(m_folders->m_mutex);
        auto it = m_folders->m_held.find(m_key);
        // Only the last hold erases the entry; released then owns its descriptor and budget share
        // until the function returns.
        if (it != m_folders->m_held.end() && --it->second.holds == 0) {
            released = std::move(it->second);
            m_folders->m_held.erase(it);
        }
    }
    // The descriptor closes, and its share of the budget goes back, outside the lock.
    m_folders = nullptr;
    m_fd = -1;
}

UploadFolders::Hold UploadFolders::Take(UniqueFd folder, const TakeFiles& takeFiles) {
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) return {};
    const Hold::Key key{st.st_dev, st.st_ino};
    {
        std::lock_guard lock(m_mutex);
        // When the folder is already held, the descriptor passed in closes with its UniqueFd and
        // the held one is shared.
        if (auto it = m_held.find(key); it != m_held.end()) {
            ++it->second.holds;
            return Hold(this, key, it->second.fd.Get());
        }
    }
    // The budget may wait for descriptors to come back: not with the folders locked.
    DescriptorBudget::Files descriptor = takeFiles ? takeFiles(1) : DescriptorBudget::Process().TakeFiles(1);
    if (!descriptor) {
        errno = EMFILE;
        return {};
    }
    std::lock_guard lock(m_mutex);
    auto [it, made] = m_held.try_emplace(key);
    // Another thread may have added this key while the lock was free; the new descriptor and
    // budget share then drop and the existing ones are shared.
    if (made) {
        it->second.fd = std::move(folder);
        it->second.descriptor = std::move(descriptor);
    }
    ++it->second.holds;
    return Hold(this, key, it->second.fd.Get());
}

std::size_t UploadFolders::Count() {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

}  // namespace platform::sftp
