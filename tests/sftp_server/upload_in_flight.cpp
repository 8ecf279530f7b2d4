// A server run that ends in the middle of an upload: starts an upload file as the server does
// (recorded in the journal, locked), writes into it, prints its hidden name and holds it until
// the process is killed. Arguments: root folder, journal folder, the upload's client path.
#include "platform/sftp/server/files/UploadFiles.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace platform::sftp;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: upload_in_flight root journal client-path\n");
        return 2;
    }
    const std::string clientPath = argv[3];
    const std::string folderPath = argv[1] + clientPath.substr(0, clientPath.rfind('/'));
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UploadJournal journal(argv[2]);
    UploadJournal::Entry entry(&journal, clientPath);
    const UniqueFd file = folder.Valid() && journal.Valid() ? CreateUploadFile(folder.Get(), O_RDWR, 0644, entry) : UniqueFd();
    if (!file.Valid() || ::write(file.Get(), "partial", 7) != 7) return 1;
    std::printf("%s\n", entry.Name().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}
