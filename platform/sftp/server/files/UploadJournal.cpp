#include "platform/sftp/server/files/UploadJournal.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace platform::sftp {

UploadJournal::UploadJournal(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    m_folder.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<UploadJournal::Record> UploadJournal::Records() const {
    std::vector<Record> records;
    // A new open of its own: a duplicate would share the read position with every other reader.
    DIR* dir = ::fdopendir(::openat(m_folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return records;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(m_folder.Get(), entry->d_name, target, sizeof target);
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) continue;
        records.push_back(Record{entry->d_name, std::string(target, static_cast<std::size_t>(length))});
    }
    ::closedir(dir);
    return records;
}

void UploadJournal::Remove(const std::string& name) const { ::unlinkat(m_folder.Get(), name.c_str(), 0); }

UploadJournal::Entry::Entry(Entry&& other) noexcept
    : m_journal(other.m_journal),
      m_clientPath(std::move(other.m_clientPath)),
      m_name(std::move(other.m_name)),
      m_recorded(std::exchange(other.m_recorded, false)) {}

UploadJournal::Entry& UploadJournal::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        Drop();
        m_journal = other.m_journal;
        m_clientPath = std::move(other.m_clientPath);
        m_name = std::move(other.m_name);
        m_recorded = std::exchange(other.m_recorded, false);
    }
    return *this;
}

bool UploadJournal::Entry::Take(std::string name) {
    Drop();
    m_name = std::move(name);
    if (!m_journal) return true;
    if (::symlinkat(m_clientPath.c_str(), m_journal->m_folder.Get(), m_name.c_str()) == 0) m_recorded = true;
    return m_recorded || errno != EEXIST;
}

void UploadJournal::Entry::Drop() {
    if (m_recorded) m_journal->Remove(m_name);
    m_recorded = false;
}

}  // namespace platform::sftp
