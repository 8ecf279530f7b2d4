// libFuzzer target for the server's own request path: SFTP packets decoded and answered by
// SftpRequestProcessor below a root folder, with hostile paths and packets. After every input
// the files outside the root and the protected file inside it must be exactly as they were,
// and no hidden upload may be left.
//
// Input format: a sequence of packets, each a 2-byte big-endian length and that many bytes
// (the packet without its 4-byte length field). The INIT exchange is done before the input.

#include "platform/sftp/server/RootedFileSystem.h"
#include "platform/sftp/server/SftpRequestProcessor.h"
#include "platform/sftp/wire/SftpWriter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace platform::sftp;

namespace {

constexpr const char* kGuardText = "protected settings";

struct Sandbox {
    fs::path base;
    fs::path root;
    std::string outsideBefore;
};

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names, sizes, permissions and contents of everything below base except the root.
std::string DescribeOutside(const fs::path& base) {
    std::ostringstream out;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), base);
        if (*relative.begin() == "root") {
            if (relative == "root") it.disable_recursion_pending();
            continue;
        }
        const auto status = fs::symlink_status(it->path());
        out << relative.string() << ' ' << int(status.type()) << ' ' << int(status.permissions());
        if (status.type() == fs::file_type::regular) {
            std::ifstream in(it->path(), std::ios::binary);
            out << ' ' << in.rdbuf();
        }
        out << '\n';
    }
    return out.str();
}

void ResetRoot(const Sandbox& box) {
    std::error_code ignored;
    fs::permissions(box.root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(box.root, ignored);
    fs::create_directories(box.root / "sub");
    Write(box.root / "a.txt", "inside a");
    Write(box.root / "sub" / "b.txt", "inside b");
    Write(box.root / "sub" / "guard.ini", kGuardText);
    fs::create_directory_symlink(box.base / "outside", box.root / "link_out");
    fs::create_symlink(box.base / "outside" / "secret.txt", box.root / "link_file");
    fs::create_symlink("a.txt", box.root / "link_in");
}

Sandbox& TheSandbox() {
    static Sandbox box = [] {
        Sandbox b;
        char pattern[] = "/tmp/sftp-fuzz-XXXXXX";
        b.base = ::mkdtemp(pattern);
        b.root = b.base / "root";
        fs::create_directories(b.base / "outside");
        fs::create_directories(b.base / "root2");
        Write(b.base / "outside" / "secret.txt", "outside secret");
        Write(b.base / "root2" / "c.txt", "sibling");
        ResetRoot(b);
        b.outsideBefore = DescribeOutside(b.base);
        return b;
    }();
    return box;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& box = TheSandbox();
    ResetRoot(box);
    {
        const fs::path guard = fs::canonical(box.root) / "sub" / "guard.ini";
        SftpRequestProcessor processor(
            RootedFileSystem(fs::canonical(box.root).string(), RootedFileSystem::ProtectedPath(guard.string())), "/",
            nullptr, 1, "fuzz");
        processor.Handle(wire::Writer(wire::FxpInit).U32(wire::kSftpVersion).Finish().substr(4));
        std::size_t pos = 0;
        while (pos + 2 <= size) {
            const std::size_t length = (std::size_t(data[pos]) << 8) | data[pos + 1];
            pos += 2;
            const std::size_t take = std::min(length, size - pos);
            const auto result = processor.Handle(std::string_view(reinterpret_cast<const char*>(data + pos), take));
            pos += take;
            if (result.close) break;
        }
    }
    // Uploads never closed leave nothing behind once the session has ended.
    for (const auto& entry : fs::recursive_directory_iterator(box.root)) {
        if (RootedFileSystem::IsUploadName(entry.path().filename().string())) {
            std::fprintf(stderr, "unfinished upload left behind: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    std::ifstream guard(box.root / "sub" / "guard.ini", std::ios::binary);
    std::ostringstream guardText;
    guardText << guard.rdbuf();
    if (!fs::is_regular_file(fs::symlink_status(box.root / "sub" / "guard.ini")) || guardText.str() != kGuardText) {
        std::fprintf(stderr, "the protected file changed\n");
        std::abort();
    }
    if (DescribeOutside(box.base) != box.outsideBefore) {
        std::fprintf(stderr, "files outside the root changed:\n%s", DescribeOutside(box.base).c_str());
        std::abort();
    }
    return 0;
}
