// libFuzzer target for the server's own request path: SFTP packets decoded and answered by
// SftpRequestProcessor below a root folder, with hostile paths and packets. After every input
// the files outside the root and the protected file inside it must be exactly as they were,
// and no hidden upload may be left.
//
// Input format: a sequence of packets, each a 2-byte big-endian length and that many bytes
// (the packet without its 4-byte length field). The INIT exchange is done before the input.
//
// Seeds: with SFTP_REQUESTS_SEEDS=<folder> set, the target writes its seed inputs into
// <folder> and exits.

#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"
#include "platform/sftp/wire/SftpWriter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::sftp;

namespace {

// The exact text the protected file must still hold after every input.
constexpr const char* kGuardText = "protected settings";

// base holds the root, a sibling root2 and an outside folder; outsideBefore describes everything
// but the root and is taken once.
struct Sandbox {
    fs::path base;
    fs::path root;
    std::string outsideBefore;
};

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names, sizes, permissions and contents of everything below base except the root.
std::string DescribeOutside(const fs::path& base) {
    std::ostringstream out;
    // The iterator does not follow directory symlinks, and symlink_status describes each link
    // itself, so a link swapped for a file or folder shows as a change of type.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), base);
        // Only the first component is compared, so root2 is still described; at root itself the
        // descent is cancelled, so nothing below it is visited.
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
    // Owner rights on the root are added first, so remove_all can list and empty it after an input
    // has changed its mode.
    fs::permissions(box.root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(box.root, ignored);
    fs::create_directories(box.root / "sub");
    Write(box.root / "a.txt", "inside a");
    Write(box.root / "sub" / "b.txt", "inside b");
    Write(box.root / "sub" / "guard.ini", kGuardText);
    // Links out of the root, to a folder and to a file, plus one that stays inside, give every
    // input paths that resolve outside the root.
    fs::create_directory_symlink(box.base / "outside", box.root / "link_out");
    fs::create_symlink(box.base / "outside" / "secret.txt", box.root / "link_file");
    fs::create_symlink("a.txt", box.root / "link_in");
}

Sandbox& TheSandbox() {
    static Sandbox box = [] {
        Sandbox b;
        char pattern[] = "/tmp/sftp-fuzz-XXXXXX";
        // mkdtemp makes a fresh, uniquely named folder, so parallel fuzz runs do not share a
        // sandbox.
        b.base = ::mkdtemp(pattern);
        b.root = b.base / "root";
        fs::create_directories(b.base / "outside");
        fs::create_directories(b.base / "root2");
        Write(b.base / "outside" / "secret.txt", "outside secret");
        Write(b.base / "root2" / "c.txt", "sibling");
        ResetRoot(b);
        // Taken once; every input is compared with this first state.
        b.outsideBefore = DescribeOutside(b.base);
        return b;
    }();
    return box;
}

// A request as a packet of an input: its 2-byte length, then the packet without its length
// field.
std::string Packet(wire::Writer& request) {
    // Finish yields the packet with its 4-byte length; that length is dropped and a 2-byte
    // big-endian one put in front, so a 300-byte packet is preceded by 0x01 0x2C.
    const std::string packet = request.Finish().substr(4);
    return std::string{char(packet.size() >> 8), char(packet.size())} + packet;
}

wire::Writer Request(std::uint8_t type, std::uint32_t id) {
    // Every request begins with its type and then its request id.
    wire::Writer request(type);
    request.U32(id);
    return request;
}

void WriteSeeds(const fs::path& out) {
    using namespace wire;
    // Open flags of an upload: write, create, and truncate an existing file.
    const std::uint32_t upload = FxfWrite | FxfCreat | FxfTrunc;
    const Attributes none;
    Attributes touch;
    // touch changes size, mode and times in one SETSTAT, which the attributes seed aims through a
    // link at the outside file.
    touch.flags = AttrSize | AttrPermissions | AttrAcModTime;
    touch.permissions = 0777;
    Attributes mode;
    mode.flags = AttrPermissions;
    mode.permissions = 0644;
    // Each seed is one file of packets in input format; together they try reads, writes and
    // listings, and paths and renames that lead out of the root or onto the protected file.
    const std::pair<const char*, std::vector<std::string>> seeds[] = {
        {"download", {Packet(Request(FxpOpen, 1).String("/a.txt").U32(FxfRead).Attrs(none)),
                      Packet(Request(FxpRead, 2).String("1").U64(0).U32(32768)),
                      Packet(Request(FxpClose, 3).String("1"))}},
        {"upload", {Packet(Request(FxpOpen, 1).String("new.txt").U32(upload).Attrs(none)),
                    Packet(Request(FxpWrite, 2).String("1").U64(0).String("hello")),
                    Packet(Request(FxpFsetstat, 3).String("1").Attrs(mode)),
                    Packet(Request(FxpClose, 4).String("1"))}},
        {"listing", {Packet(Request(FxpOpendir, 1).String("/sub")), Packet(Request(FxpReaddir, 2).String("1")),
                     Packet(Request(FxpReaddir, 3).String("1")), Packet(Request(FxpClose, 4).String("1"))}},
        {"escape_open", {Packet(Request(FxpOpen, 1).String("../outside/secret.txt").U32(FxfRead).Attrs(none)),
                         Packet(Request(FxpOpen, 2).String("link_out/secret.txt").U32(upload).Attrs(none)),
                         Packet(Request(FxpWrite, 3).String("1").U64(0).String("x")),
                         Packet(Request(FxpClose, 4).String("1"))}},
        {"rename", {Packet(Request(FxpRename, 1).String("a.txt").String("link_out/a.txt")),
                    Packet(Request(FxpExtended, 2)
                               .String("posix-rename@openssh.com")
                               .String("sub/b.txt")
                               .String("../../b.txt"))}},
        {"attributes", {Packet(Request(FxpSetstat, 1).String("link_file").Attrs(touch)),
                        Packet(Request(FxpStat, 2).String("/link_in")), Packet(Request(FxpLstat, 3).String("/link_out")),
                        Packet(Request(FxpReadlink, 4).String("link_in")),
                        Packet(Request(FxpRealpath, 5).String("../.."))}},
        {"folders", {Packet(Request(FxpMkdir, 1).String("d").Attrs(none)),
                     Packet(Request(FxpRmdir, 2).String("d")),
                     Packet(Request(FxpRemove, 3).String("link_out")),
                     Packet(Request(FxpSymlink, 4).String("x").String("/etc/passwd"))}},
        {"protected", {Packet(Request(FxpOpen, 1).String("sub/guard.ini").U32(FxfRead).Attrs(none)),
                       Packet(Request(FxpOpen, 2).String("/sub/guard.ini").U32(upload).Attrs(none)),
                       Packet(Request(FxpRemove, 3).String("sub/guard.ini")),
                       Packet(Request(FxpRename, 4).String("sub").String("moved")),
                       Packet(Request(FxpRename, 5).String("a.txt").String("sub/guard.ini.tmp")),
                       Packet(Request(FxpOpendir, 6).String("sub")), Packet(Request(FxpReaddir, 7).String("1"))}},
        {"limits", {Packet(Request(FxpExtended, 1).String("limits@openssh.com")),
                    Packet(Request(FxpOpen, 2).String("a.txt").U32(FxfRead).Attrs(none)),
                    Packet(Request(FxpRead, 3).String("1").U64(0).U32(SftpRequestProcessor::kMaxReadLength + 1)),
                    Packet(Request(FxpExtended, 4).String("limits@openssh.com").String("1"))}},
        {"append", {Packet(Request(FxpOpen, 1).String("a.txt").U32(FxfWrite | FxfAppend).Attrs(none)),
                    Packet(Request(FxpWrite, 2).String("1").U64(0).String("more")),
                    Packet(Request(FxpFstat, 3).String("1")), Packet(Request(FxpClose, 4).String("1"))}},
    };
    fs::create_directories(out);
    for (const auto& [name, requests] : seeds) {
        std::ofstream file(out / (std::string("seed_") + name), std::ios::binary);
        for (const std::string& packet : requests) file << packet;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Seed mode exits before the sandbox exists, so writing seeds leaves no temporary folder
    // behind.
    if (const char* out = std::getenv("SFTP_REQUESTS_SEEDS")) {
        WriteSeeds(out);
        std::exit(0);
    }
    // The sandbox goes when the run ends (registered after it exists, so it is removed before
    // it is destroyed).
    TheSandbox();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(TheSandbox().base, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& box = TheSandbox();
    // Every input starts from the same tree, whatever the previous input changed inside the root.
    ResetRoot(box);
    {
        // Built from the canonical root, the form the file system is also given, so both name the
        // guard alike; the processor lives only in this block, so it is gone before the checks
        // below look at the tree.
        const fs::path guard = fs::canonical(box.root) / "sub" / "guard.ini";
        SftpRequestProcessor processor(
            RootedFileSystem(fs::canonical(box.root).string(), RootedFileSystem::ProtectedPath(guard.string())), "/",
            nullptr, 1, "fuzz");
        // Handle takes a packet without its length field, so the INIT packet is cut the same way
        // as the input's packets.
        processor.Handle(wire::Writer(wire::FxpInit).U32(wire::kSftpVersion).Finish().substr(4));
        std::size_t pos = 0;
        // A trailing single byte cannot hold a length and is ignored.
        while (pos + 2 <= size) {
            const std::size_t length = (std::size_t(data[pos]) << 8) | data[pos + 1];
            pos += 2;
            // A length past the end hands over what is left: a length of 5 with 3 bytes remaining
            // gives a 3-byte packet.
            const std::size_t take = std::min(length, size - pos);
            const auto result = processor.Handle(std::string_view(reinterpret_cast<const char*>(data + pos), take));
            pos += take;
            // A reply that ends the session stops the input; later packets are not handed over.
            if (result.close) break;
        }
    }
    // Uploads never closed leave nothing behind once the session has ended.
    for (const auto& entry : fs::recursive_directory_iterator(box.root)) {
        // The walk starts from the root and does not follow links; any entry still named as an
        // upload fails the run.
        if (RootedFileSystem::IsUploadName(entry.path().filename().string())) {
            std::fprintf(stderr, "unfinished upload left behind: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    std::ifstream guard(box.root / "sub" / "guard.ini", std::ios::binary);
    std::ostringstream guardText;
    guardText << guard.rdbuf();
    // symlink_status catches a guard replaced by a link, which the ifstream above would read
    // through to its target's text.
    if (!fs::is_regular_file(fs::symlink_status(box.root / "sub" / "guard.ini")) || guardText.str() != kGuardText) {
        std::fprintf(stderr, "the protected file changed\n");
        std::abort();
    }
    if (DescribeOutside(box.base) != box.outsideBefore) {
        // The outside is described again for the message, so the report shows its current state.
        std::fprintf(stderr, "files outside the root changed:\n%s", DescribeOutside(box.base).c_str());
        std::abort();
    }
    return 0;
}
