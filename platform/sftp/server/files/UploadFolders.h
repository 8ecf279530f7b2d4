#pragma once

#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/server/base/UniqueFd.h"

#include <functional>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <utility>

namespace platform::sftp {

// The folders that uploads in flight are written into, one descriptor per folder for all the
// uploads into it across the process, so that an upload costs its file's descriptor and only
// the first upload into a folder costs one more. Each folder's descriptor is charged to the
// descriptor budget while any upload holds it. The descriptor is opened for reading
// (not O_PATH), because the folder is synced through it after an upload takes its name.
class UploadFolders {
public:
    static UploadFolders& Process();

    // A held folder; gives its hold back when destroyed.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept
            : m_folders(std::exchange(other.m_folders, nullptr)), m_key(other.m_key), m_fd(std::exchange(other.m_fd, -1)) {}
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { Release(); }
        explicit operator bool() const { return m_folders != nullptr; }
        int Get() const { return m_fd; }
        dev_t Device() const { return m_key.first; }
        ino_t Inode() const { return m_key.second; }

    private:
        friend class UploadFolders;
        using Key = std::pair<dev_t, ino_t>;
        Hold(UploadFolders* folders, Key key, int fd) : m_folders(folders), m_key(key), m_fd(fd) {}
        void Release();
        UploadFolders* m_folders = nullptr;
        Key m_key{};
        int m_fd = -1;
    };

    // Where a folder's descriptor is charged: the budget of the connection whose upload opens
    // the folder first, so that the budget's reserve for light addresses serves it too.
    using TakeFiles = std::function<DescriptorBudget::Files(int count)>;

    // Holds the folder that folder (an open folder descriptor) refers to: the descriptor
    // already held for it, or folder itself when none is, charged through takeFiles (the
    // process's budget when empty). Empty with errno set when it cannot be told which folder it
    // is, or the budget has no descriptor for it (EMFILE).
    Hold Take(UniqueFd folder, const TakeFiles& takeFiles = {});

    // Folders held now (for tests of the descriptor count).
    std::size_t Count();

private:
    UploadFolders() = default;
    struct Held {
        UniqueFd fd;
        DescriptorBudget::Files descriptor;
        int holds = 0;
    };
    std::mutex m_mutex;
    std::map<Hold::Key, Held> m_held;
};

}  // namespace platform::sftp
