/*
 * Records uploads in flight as a folder of symbolic links, each named after an upload's hidden
 * file and pointing at the client path where it was started. Entry ties one upload to its link:
 * Take creates it and syncs, Retarget rewrites it, and Drop removes it. Records lists the links
 * for the cleanup of stale uploads, and MoveFolder rewrites the paths below a folder that moved.
 */
#include "platform/sftp/server/files/UploadJournal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace platform::sftp {

namespace {

// Name an entry is written under before it replaces the entry: no upload file is named so.
std::string Replacement(const std::string& name) { return name + ".new"; }

}  // namespace

UploadJournal::UploadJournal(const std::string& folder) {
    // A folder that already exists is used as it is; any other mkdir failure leaves the journal
    // with no descriptor.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    m_folder.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<UploadJournal::Record> UploadJournal::Records() const {
    std::vector<Record> records;
    // A new open of its own: a duplicate would share the read position with every other reader.
    DIR* dir = ::fdopendir(::openat(m_folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return records;
    while (const dirent* entry = ::readdir(dir)) {
        // DT_UNKNOWN comes from filesystems that report no type; readlinkat then decides.
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(m_folder.Get(), entry->d_name, target, sizeof target);
        // A length that fills the buffer may be cut short, so such links are skipped along with
        // errors.
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) continue;
        records.push_back(Record{entry->d_name, std::string(target, static_cast<std::size_t>(length))});
    }
    ::closedir(dir);
    return records;
}

void UploadJournal::Remove(const std::string& name) const { ::unlinkat(m_folder.Get(), name.c_str(), 0); }

int UploadJournal::Write(const std::string& name, const std::string& target) const {
    const std::string replacement = Replacement(name);
    ::unlinkat(m_folder.Get(), replacement.c_str(), 0);
    if (::symlinkat(target.c_str(), m_folder.Get(), replacement.c_str()) != 0) return errno;
    // The rename replaces the old link in one step, so the entry always names either the old path
    // or the new one.
    if (::renameat(m_folder.Get(), replacement.c_str(), m_folder.Get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(m_folder.Get(), replacement.c_str(), 0);
        return error;
    }
    return 0;
}

int UploadJournal::Sync() const { return ::fsync(m_folder.Get()) == 0 ? 0 : errno; }

void UploadJournal::MoveFolder(const std::string& from, const std::string& to) const {
    bool moved = false;
    for (const Record& record : Records()) {
        // For example, with from "/a", "/a/b/x" becomes to + "/b/x". "/ab/x" is skipped because
        // the character after the prefix is not '/', and "/a" is skipped because it is no longer
        // than the prefix.
        if (record.clientPath.size() <= from.size() || record.clientPath.compare(0, from.size(), from) != 0 ||
            record.clientPath[from.size()] != '/')
            continue;
        moved = Write(record.name, to + record.clientPath.substr(from.size())) == 0 || moved;
    }
    // One fsync covers every link rewritten.
    if (moved) Sync();
}

bool UploadJournal::ReportDue() const {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::int64_t last = m_lastReport.load();
    // For example, with last at 100, a now of 130 gives false and a now of 160 gives true. A
    // failed exchange reloads last, so once another thread has reported, the loop ends.
    while (now - last >= 60) {
        if (m_lastReport.compare_exchange_weak(last, now)) return true;
    }
    return false;
}

UploadJournal::Entry::Entry(const UploadJournal* journal, std::string clientPath)
    : m_journal(journal), m_clientPath([path = std::move(clientPath)] { return path; }) {}

UploadJournal::Entry::Entry(Entry&& other) noexcept
    : m_journal(other.m_journal),
      m_clientPath(std::move(other.m_clientPath)),
      m_name(std::move(other.m_name)),
      m_recorded(std::exchange(other.m_recorded, false)) {}

UploadJournal::Entry& UploadJournal::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        // A move assignment first removes this entry's own link.
        if (m_recorded) m_journal->Remove(m_name);
        m_journal = other.m_journal;
        m_clientPath = std::move(other.m_clientPath);
        m_name = std::move(other.m_name);
        m_recorded = std::exchange(other.m_recorded, false);
    }
    return *this;
}

int UploadJournal::Entry::Take(std::string name) {
    // Taking a new name removes the link of the previous one, which Start's retry loop relies on.
    if (m_recorded) m_journal->Remove(m_name);
    m_recorded = false;
    m_name = std::move(name);
    // Without a journal nothing is recorded, and Take succeeds.
    if (!m_journal) return 0;
    {
        std::lock_guard lock(m_journal->m_pathLock);
        const std::string path = m_clientPath ? m_clientPath() : std::string();
        // The path is asked for when the link is made. A name that is already taken gives EEXIST,
        // which the caller treats as a collision.
        if (::symlinkat(path.c_str(), m_journal->m_folder.Get(), m_name.c_str()) != 0) return errno;
    }
    m_recorded = true;
    // A failed sync drops the link, so an error from Take means nothing stays recorded.
    if (const int error = m_journal->Sync()) {
        Drop();
        return error;
    }
    return 0;
}

void UploadJournal::Entry::Retarget(const std::string& clientPath) {
    m_clientPath = [clientPath] { return clientPath; };
    // The link is synced only when the rewrite worked; the new path is kept for a later Take
    // either way.
    if (m_recorded && m_journal->Write(m_name, clientPath) == 0) m_journal->Sync();
}

void UploadJournal::Entry::Drop() {
    // Does nothing when nothing is recorded, so dropping twice is harmless.
    if (m_recorded) m_journal->Remove(m_name);
    m_recorded = false;
}

}  // namespace platform::sftp
