#pragma once

#include "platform/sftp/server/base/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sftp {

// The server's record of the upload files in flight, kept in a folder of its own, so that the
// files a run left behind when it ended without closing them (a crash, a kill, a power cut) can
// be found again without searching the root. One entry per upload file: a symbolic link named
// as the file, whose target is the client path the upload is for ("/Tallyfox/count.txt"; the
// file lies in that path's folder). A link is made in one step, so a crash never leaves half an
// entry, and it costs no descriptor; entries are only read, never followed.
class UploadJournal {
public:
    // Opens the journal folder, making it (for the owner only) when it is missing. Valid()
    // is false with errno set when that fails.
    explicit UploadJournal(const std::string& folder);
    bool Valid() const { return m_folder.Valid(); }

    // The entry of one upload file, removed with this object. Without a journal it only holds
    // the file's name.
    class Entry {
    public:
        Entry() = default;
        Entry(const UploadJournal* journal, std::string clientPath);
        // The client path is asked for when the entry is written, under PathLock(), so that a
        // folder renamed at the same moment is either seen in it or moves the entry along.
        Entry(const UploadJournal* journal, std::function<std::string()> clientPath)
            : m_journal(journal), m_clientPath(std::move(clientPath)) {}
        ~Entry() { Drop(); }
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // Records name for the upload in place of the name recorded before, on disk (the
        // journal's folder synced) before it returns, so that the file it names may be made.
        // 0; EEXIST when the journal already holds an entry of that name; otherwise the errno
        // of the entry that could not be written or synced (nothing is recorded then).
        int Take(std::string name);
        // Points the entry at another client path: its file moved to another folder.
        void Retarget(const std::string& clientPath);
        const std::string& Name() const { return m_name; }
        // Removes the entry now: its file is gone.
        void Drop();

    private:
        const UploadJournal* m_journal = nullptr;
        std::function<std::string()> m_clientPath;
        std::string m_name;
        bool m_recorded = false;
    };

    struct Record {
        std::string name;        // of the upload file
        std::string clientPath;  // the upload is for
    };
    // The entries the journal holds now.
    std::vector<Record> Records() const;
    void Remove(const std::string& name) const;

    // A client renamed the folder from (a client path) to to: the entries of the uploads below
    // it follow, and are on disk when this returns. Call with PathLock() held across the
    // rename.
    void MoveFolder(const std::string& from, const std::string& to) const;
    std::mutex& PathLock() const { return m_pathLock; }

    // Whether a failure to record an upload is due to be reported: once a minute at most.
    bool ReportDue() const;

private:
    // Replaces (or makes) the entry name with target, in one step; the folder is not synced.
    int Write(const std::string& name, const std::string& target) const;
    int Sync() const;

    UniqueFd m_folder;
    mutable std::mutex m_pathLock;
    mutable std::atomic<std::int64_t> m_lastReport{INT64_MIN / 2};
};

}  // namespace platform::sftp
