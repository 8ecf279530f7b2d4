#pragma once

#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/UploadFolders.h"
#include "platform/sftp/server/files/UploadJournal.h"

#include <QString>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace platform::sftp {

class Upload;

// The uploads in flight of one connection, shared by the request processors of all its SFTP
// channels (each on a worker thread of its own). While a connection writes a file, every
// channel of that connection finds it here under its name; other connections never see it
// before it is committed. Everything an upload shares with the other channels is done with
// this object locked.
class ConnectionUploads {
public:
    // How a failure the program should hear of is reported (an Error event).
    using ErrorReport = std::function<void(int code, const QString& text)>;
    // journal may be null (uploads are not recorded); it outlives this object.
    explicit ConnectionUploads(const UploadJournal* journal = nullptr, ErrorReport report = {})
        : m_journal(journal), m_report(std::move(report)) {}
    ConnectionUploads(const ConnectionUploads&) = delete;
    ConnectionUploads& operator=(const ConnectionUploads&) = delete;

    const UploadJournal* Journal() const { return m_journal; }
    // Where the descriptors of the folders this connection's uploads open first are charged
    // (by default the process's budget, with no share per client).
    void SetFileBudget(UploadFolders::TakeFiles takeFiles) { m_takeFiles = std::move(takeFiles); }
    const UploadFolders::TakeFiles& FileBudget() const { return m_takeFiles; }
    bool Empty();

    // Runs fn with the upload in flight named name in the open folder, this object locked;
    // false, without running fn, when there is none.
    bool With(int folder, std::string_view name, const std::function<void(Upload&)>& fn);

    // The uploads in flight in the open folder: their names and their files' attributes.
    struct Listed {
        std::string name;
        struct stat st;
    };
    std::vector<Listed> In(int folder);

private:
    friend class Upload;
    struct Key {
        dev_t device = 0;
        ino_t inode = 0;
        std::string name;
        auto operator<=>(const Key&) const = default;
    };
    // The key of name in the open folder; false when the folder cannot be told.
    static bool KeyOf(int folder, std::string_view name, Key& key);
    void ReportUnrecorded(int error);

    std::mutex m_mutex;
    std::map<Key, Upload*> m_uploads;
    const UploadJournal* m_journal;
    ErrorReport m_report;
    UploadFolders::TakeFiles m_takeFiles;
};

// One upload from its OPEN to its CLOSE: a file that is created or truncated is written under
// a hidden name in its folder (RootedFileSystem::kUploadPrefix and 16 random hexadecimal
// digits), recorded in the journal first, locked while the upload runs, seen under its name by
// its own connection, and renamed to its name at CLOSE. An upload that is not committed leaves
// nothing: its file goes, then its entry.
class Upload {
public:
    struct Started {
        std::unique_ptr<Upload> upload;
        int error = 0;            // errno when there is no upload
        bool unrecorded = false;  // the journal could not record it, which error says why
    };
    // Starts the upload of entry's name for the connection. openFlags: O_APPEND or 0; mode:
    // the new file's permissions; exclusive: the name is taken only when nothing has it then.
    static Started Start(ConnectionUploads& uploads, const RootedFileSystem& fs, RootedFileSystem::Entry entry,
                         int openFlags, mode_t mode, bool exclusive);
    ~Upload();
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // The file written; its handle's requests use it.
    int File() const { return m_file.Get(); }
    // errno of the first write that failed: the upload can no longer be whole, so it is refused
    // from then on and its CLOSE removes it.
    int Failure() const { return m_failure; }
    void Fail(int error) {
        if (!m_failure) m_failure = error;
    }

    // At CLOSE: the file synced, renamed to its name, the folder synced, the entry removed; once
    // this returns 0 the upload survives a power cut. Otherwise the errno of what failed, and
    // nothing is left (an upload whose name was removed commits nothing and succeeds).
    int Commit(const RootedFileSystem& fs);

    // What the connection's other requests do to the name, with the connection's uploads
    // locked (ConnectionUploads::With).
    int Stat(struct stat& st) const { return ::fstat(m_file.Get(), &st) == 0 ? 0 : errno; }
    // Another descriptor on the file, for reading or writing it in place.
    UniqueFd Reopen(int flags) const;
    // REMOVE: the name goes (an older file of that name too), and nothing appears at CLOSE.
    void Remove();
    // RENAME to the name in target's folder: the upload continues under that name, and the older
    // file under its present name goes. replace: an existing target is replaced. 0 or errno.
    int Rename(const RootedFileSystem& fs, RootedFileSystem::Entry target, bool replace);

private:
    Upload(ConnectionUploads& uploads, UploadFolders::Hold folder, std::string name, bool exclusive);
    ConnectionUploads::Key Key() const { return {m_folder.Device(), m_folder.Inode(), m_name}; }
    // Puts the upload in its connection's view under its name, or takes it out (the
    // connection locked).
    void Register();
    void Unregister();
    // The client path of the name in the open folder, as the journal records it.
    static std::string ClientPath(const RootedFileSystem& fs, int folder, const std::string& name);

    ConnectionUploads& m_uploads;
    UploadFolders::Hold m_folder;
    std::string m_name;  // the name it takes
    bool m_exclusive;
    UploadJournal::Entry m_entry;  // goes last, once the hidden file is renamed or removed
    UniqueFd m_file;
    std::string m_hidden;  // empty once renamed or removed
    bool m_registered = false;
    int m_failure = 0;
};

}  // namespace platform::sftp
