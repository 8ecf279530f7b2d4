// A server run that ends in the middle of an upload: starts an upload as the server does
// (recorded in the journal, locked), writes into it, prints its hidden name and holds it until
// the process is killed. Arguments: root folder, journal folder, the upload's client path.
#include "platform/sftp/server/files/Upload.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace platform::sftp;

int main(int argc, char** argv) {
    char root[PATH_MAX];
    if (argc != 4 || !::realpath(argv[1], root)) {
        std::fprintf(stderr, "usage: upload_in_flight root journal client-path\n");
        return 2;
    }
    const RootedFileSystem fs(root);
    UploadJournal journal(argv[2]);
    ConnectionUploads connection(&journal);
    const Upload::Started started = Upload::Start(connection, fs, fs.ResolveEntry(argv[3]), 0, 0644, false);
    const auto records = journal.Records();
    if (!started.upload || records.size() != 1 || ::write(started.upload->File(), "partial", 7) != 7) return 1;
    std::printf("%s\n", records.front().name.c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}
