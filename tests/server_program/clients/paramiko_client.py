# Does one round of a scanner's work with paramiko: log in with a password, list, upload,
# download, rename, remove, end the session.
# Usage: paramiko_client.py PORT USER PASSWORD LOCAL_UPLOAD LOCAL_DOWNLOAD
import sys

import paramiko

port, user, password, upload, download = sys.argv[1:6]
transport = paramiko.Transport(("127.0.0.1", int(port)))
transport.connect(username=user, password=password)
sftp = paramiko.SFTPClient.from_transport(transport)
sftp.listdir("/")
sftp.put(upload, "/paramiko.bin")
sftp.get("/paramiko.bin", download)
sftp.rename("/paramiko.bin", "/paramiko-renamed.bin")
sftp.remove("/paramiko-renamed.bin")
sftp.close()
transport.close()
