# Shows who sees an upload while it runs. Opens two connections with paramiko; the first starts
# an upload of /count.txt (writes "new data" and keeps the file open), does ACTION, then closes
# the file. Prints one line per look: "own <look>", "other <look>" while the upload runs and
# "after <look>" once it is closed, where a look at NAME is "NAME size N", "NAME missing",
# "NAME reads TEXT", or a listing "ls NAME:SIZE ...".
# Usage: upload_visibility.py PORT USER PASSWORD ACTION
# ACTION: stat, lstat, listdir, read, chmod, remove, rename
import sys

import paramiko

port, user, password, action = sys.argv[1:5]


def connect():
    transport = paramiko.Transport(("127.0.0.1", int(port)))
    transport.connect(username=user, password=password)
    return transport, paramiko.SFTPClient.from_transport(transport)


def size(sftp, name, how):
    try:
        return f"{name} size {getattr(sftp, how)(name).st_size}"
    except FileNotFoundError:
        return f"{name} missing"


def listing(sftp):
    return "ls " + " ".join(sorted(f"{a.filename}:{a.st_size}" for a in sftp.listdir_attr("/")))


def read(sftp, name):
    try:
        with sftp.open(name, "r") as f:
            return f"{name} reads {f.read().decode()}"
    except FileNotFoundError:
        return f"{name} missing"


own_transport, own = connect()
other_transport, other = connect()
upload = own.open("/count.txt", "w")
upload.write(b"new data")
upload.flush()
looks = {
    "stat": lambda s: size(s, "/count.txt", "stat"),
    "lstat": lambda s: size(s, "/count.txt", "lstat"),
    "listdir": listing,
    "read": lambda s: read(s, "/count.txt"),
}
if action in looks:
    print("own", looks[action](own))
    print("other", looks[action](other))
elif action == "chmod":
    own.chmod("/count.txt", 0o600)
    print("own", f"mode {own.stat('/count.txt').st_mode & 0o777:o}")
elif action == "remove":
    own.remove("/count.txt")
    print("own", size(own, "/count.txt", "stat"))
    print("other", size(other, "/count.txt", "stat"))
elif action == "rename":
    own.posix_rename("/count.txt", "/renamed.txt")
    print("own", size(own, "/renamed.txt", "stat"))
    print("own", size(own, "/count.txt", "stat"))
    print("other", size(other, "/renamed.txt", "stat"))
    upload.write(b" and more")
upload.close()
print("after", listing(other))
if action == "chmod":
    print("after", f"mode {other.stat('/count.txt').st_mode & 0o777:o}")
own_transport.close()
other_transport.close()
