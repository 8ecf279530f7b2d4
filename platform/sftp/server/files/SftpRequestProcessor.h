#pragma once

#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/SftpServerEvents.h"
#include "platform/sftp/server/files/Upload.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform::sftp {

// Receives the file events of one session (FileOpen before and after, FileClose, FileRemove
// before and after). The session forwards them to the program.
class SftpFileEvents {
public:
    virtual ~SftpFileEvents() = default;
    virtual void FileOpen(FileOpenEvent& event) = 0;
    virtual void FileClose(FileCloseEvent& event) = 0;
    virtual void FileRemove(FileRemoveEvent& event) = 0;
};

// Answers the SFTP version 3 requests of one session below a root folder. It knows nothing
// of SSH: it takes one packet (without its length field) and gives the framed reply.
class SftpRequestProcessor {
public:
    // Largest request packet accepted, and largest block a READ returns.
    static constexpr std::uint32_t kMaxPacket = 256 * 1024 + 4096;
    static constexpr std::uint32_t kMaxReadLength = 261120;
    // What the server tells clients that ask: a packet and a WRITE's block it always takes, with
    // room to spare for the fields around the block.
    static constexpr std::uint32_t kAdvertisedMaxPacket = 256 * 1024;
    static constexpr std::uint32_t kMaxWriteLength = kMaxReadLength;
    static constexpr std::size_t kMaxHandles = 512;

    // events may be null. homeDir is the client's start folder (a client path). uploads: the
    // uploads in flight of the connection, shared by the processors of all its channels (with
    // the journal that records them); null for a connection of one channel without a journal.
    SftpRequestProcessor(RootedFileSystem fileSystem, std::string homeDir, SftpFileEvents* events, int connectionId,
                         QString user, std::shared_ptr<ConnectionUploads> uploads = nullptr);
    SftpRequestProcessor(const SftpRequestProcessor&) = delete;
    SftpRequestProcessor& operator=(const SftpRequestProcessor&) = delete;
    ~SftpRequestProcessor();  // closes every handle; unfinished uploads leave nothing behind

    // Where the descriptors of open handles come from (by default the process's budget, with
    // no share per client).
    void SetFileBudget(std::function<DescriptorBudget::Files(int count)> takeFiles) { m_takeFiles = std::move(takeFiles); }

    struct Result {
        std::string reply;   // framed reply packet; empty when none is due
        bool close = false;  // the session must end (protocol violation)
    };
    Result Handle(std::string_view packet);

private:
    struct OpenHandle;
    class Requests;

    RootedFileSystem m_fs;
    std::shared_ptr<ConnectionUploads> m_uploads;
    std::string m_home;
    SftpFileEvents* m_events;
    int m_connectionId;
    QString m_user;
    bool m_initialized = false;
    std::uint32_t m_nextHandle = 1;  // a handle is this number in decimal
    static constexpr std::size_t kMaxHandleLength = std::numeric_limits<decltype(m_nextHandle)>::digits10 + 1;
    // A WRITE of the largest block fits the advertised packet: its length, type, id, handle
    // (with its length), offset and the block's length around the block.
    static_assert(4 + 1 + 4 + 4 + kMaxHandleLength + 8 + 4 + kMaxWriteLength <= kAdvertisedMaxPacket);
    std::map<std::string, std::unique_ptr<OpenHandle>> m_handles;
    std::function<DescriptorBudget::Files(int count)> m_takeFiles;
};

}  // namespace platform::sftp
