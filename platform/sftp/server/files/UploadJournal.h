#pragma once

#include "platform/sftp/server/base/UniqueFd.h"

#include <string>
#include <vector>

namespace platform::sftp {

// The server's record of the upload files in flight, kept in a folder of its own, so that the
// files a run left behind when it ended without closing them (a crash, a kill) can be found
// again without searching the root. One entry per upload file: a symbolic link named as the
// file, whose target is the client path the upload is for ("/Tallyfox/count.txt"; the file
// lies in that path's folder). A link is made in one step, so a crash never leaves half an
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
        Entry(const UploadJournal* journal, std::string clientPath)
            : m_journal(journal), m_clientPath(std::move(clientPath)) {}
        ~Entry() { Drop(); }
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // Records name for the upload in place of the name recorded before; false when the
        // journal already holds an entry of that name. An entry that cannot be written (a full
        // disk) leaves the upload unrecorded: its file is hidden from clients all the same.
        bool Take(std::string name);
        const std::string& Name() const { return m_name; }

    private:
        void Drop();

        const UploadJournal* m_journal = nullptr;
        std::string m_clientPath;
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

private:
    UniqueFd m_folder;
};

}  // namespace platform::sftp
