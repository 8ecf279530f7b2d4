// libFuzzer target for the client's reading of server replies: a server on the network is
// outside input to the PC program. The client's SftpSession speaks over a stream whose server
// bytes are the input, and runs what the PC program does in a session: start, find and list
// a folder, download, upload, delete, make a folder. Every step must end with its answer or
// the component's error, never a crash, another exception or a hang. The download is written
// (by the client's file writer thread) into a temporary folder of the run.
//
// Input format: the bytes the server sends, as they stand (length-prefixed SFTP packets). The
// client numbers its requests 1, 2, 3... in the order the steps below send them.
//
// Seeds: with SFTP_REPLIES_SEEDS=<folder> set, the target instead runs the steps against the
// server component's request processor over two sample roots and writes what that server
// answered into <folder>, one seed per root, then exits.

#include "platform/sftp/client/CallRunner.h"
#include "platform/sftp/client/SftpClient.h"
#include "platform/sftp/client/SftpSession.h"
#include "platform/sftp/client/SftpTransfers.h"
#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"
#include "platform/sftp/wire/PacketAssembler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace platform::sftp;
using namespace platform::sftp::client;

namespace {

// Hands out the input as the server's bytes, in chunks of changing size so that packets
// arrive split and joined; the stream ends with the input. What the client sends is dropped.
class ScriptedStream final : public SftpStream {
public:
    explicit ScriptedStream(std::string_view bytes) : m_bytes(bytes) {}
    bool Write(std::string_view) override { return true; }
    int Read(char* buffer, std::uint32_t size, int) override {
        if (m_bytes.empty()) return -1;
        static constexpr std::size_t kChunks[] = {3, 700, 65536, 9};
        const std::size_t n = std::min({m_bytes.size(), std::size_t(size), kChunks[m_reads++ % 4]});
        std::copy_n(m_bytes.data(), n, buffer);
        m_bytes.remove_prefix(n);
        return int(n);
    }
    QString Error() const override { return QStringLiteral("end of input"); }

private:
    std::string_view m_bytes;
    std::size_t m_reads = 0;
};

// Answers the client with the server component's request processor and keeps what it sent.
// A write may hold several requests (READs go out in batches); each is answered.
class RecordingStream final : public SftpStream {
public:
    explicit RecordingStream(const fs::path& root)
        : m_processor(RootedFileSystem(fs::canonical(root).string()), "/", nullptr, 1, "seed") {}
    bool Write(std::string_view bytes) override {
        const auto read = [&](char* data, std::size_t size) {
            const std::size_t n = std::min(size, bytes.size());
            std::copy_n(bytes.data(), n, data);
            bytes.remove_prefix(n);
            return n;
        };
        std::string request;
        while (m_requests.Next(read, request)) {
            const std::string reply = m_processor.Handle(request).reply;
            m_pending += reply;
            m_sent += reply;
        }
        return !m_requests.RefusedLength();
    }
    int Read(char* buffer, std::uint32_t size, int) override {
        if (m_pending.empty()) return -1;
        const std::size_t n = std::min(m_pending.size(), std::size_t(size));
        std::copy_n(m_pending.data(), n, buffer);
        m_pending.erase(0, n);
        return int(n);
    }
    QString Error() const override { return QStringLiteral("no answer due"); }
    const std::string& Sent() const { return m_sent; }

private:
    SftpRequestProcessor m_processor;
    wire::PacketAssembler m_requests{1, SftpRequestProcessor::kMaxPacket};
    std::string m_pending;
    std::string m_sent;
};

const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/sftp-replies-fuzz-XXXXXX";
        const fs::path path = ::mkdtemp(pattern);
        std::ofstream(path / "upload.txt", std::ios::binary) << std::string(70000, 'u');
        return path;
    }();
    return folder;
}

TransferJob Job(const fs::path& local, const QString& remote) {
    TransferJob job;
    job.localFile = QString::fromStdString(local.string());
    job.remotePath = remote;
    job.overwrite = true;
    job.started = [] {};
    job.progress = [](qint64, qint64) {};
    job.cleanupFailed = [](int, const QString&) {};
    return job;
}

// The steps of a session. Each ends with an answer or EiphSFTP; after the connection is
// lost (the input has ended) the rest are skipped.
void RunSession(SftpSession& session, CallRunner& runner) {
    bool lost = false;
    auto step = [&](const auto& work) {
        if (lost) return;
        try {
            work();
        } catch (const EiphSFTP& e) {
            lost = e.Code() == ErrorCodes::kConnectionLost;
        }
    };
    bool started = false;
    step([&] {
        session.Init();
        started = true;
    });
    if (!started) return;
    step([&] { session.RealPath(QStringLiteral(".")); });
    step([&] { session.Stat(QStringLiteral("/Tallyfox")); });
    step([&] {
        const std::string handle = session.OpenDir(QStringLiteral("/Tallyfox"));
        while (session.ReadDir(handle, QStringLiteral("/Tallyfox"))) {
        }
        session.Close(handle);
    });
    const fs::path& work = WorkFolder();
    step([&] { DownloadFile(session, runner, Job(work / "download.txt", QStringLiteral("/Tallyfox/items.txt"))); });
    step([&] { UploadFile(session, runner, Job(work / "upload.txt", QStringLiteral("/Tallyfox/count.txt"))); });
    step([&] { session.Remove(QStringLiteral("/Tallyfox/count.txt")); });
    step([&] { session.MakeDir(QStringLiteral("/Tallyfox/new")); });
}

void WriteSeeds(const fs::path& out) {
    fs::create_directories(out);
    const fs::path roots = WorkFolder() / "roots";
    fs::create_directories(roots / "full" / "Tallyfox" / "sub");
    std::ofstream(roots / "full" / "Tallyfox" / "items.txt", std::ios::binary) << std::string(3000, 'i');
    std::ofstream(roots / "full" / "Tallyfox" / "b.txt", std::ios::binary) << "b";
    fs::create_directories(roots / "empty");
    for (const char* name : {"full", "empty"}) {
        CallRunner runner([] {});
        auto stream = std::make_unique<RecordingStream>(roots / name);
        RecordingStream& recorder = *stream;
        SftpSession session(std::move(stream), runner);
        RunSession(session, runner);
        std::ofstream(out / (std::string("seed_") + name), std::ios::binary) << recorder.Sent();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The work folder goes when the run ends (registered after it exists, so it is removed
    // before its path is destroyed).
    WorkFolder();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(WorkFolder(), ignored);
    });
    if (const char* out = std::getenv("SFTP_REPLIES_SEEDS")) {
        WriteSeeds(out);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CallRunner runner([] {});
    SftpSession session(std::make_unique<ScriptedStream>(std::string_view(reinterpret_cast<const char*>(data), size)),
                        runner);
    RunSession(session, runner);
    return 0;
}
