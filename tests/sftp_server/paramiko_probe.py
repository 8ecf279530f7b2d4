# What a paramiko client gets from the SSH server at 127.0.0.1:PORT where OpenSSH's clients
# cannot ask for it:
#   compression PORT USER PASSWORD ALGORITHMS
#     offers the compression algorithms (comma-separated, in the client's order), logs in,
#     writes a compressible file of 1 MiB over SFTP and reads it back; prints
#     "<client to server> <server to client> whole|broken".
#   failures PORT KIND
#     sends login requests that fail, of one KIND (bad-signature: a public key with a signature
#     that does not verify; nul-password: a password holding a NUL byte; keyboard-interactive:
#     a method the server does not offer), until the server closes the connection; prints
#     "closed after N" (N: refusals answered before) or "open after N" when it never does.
import queue
import socket
import sys

import paramiko
from paramiko.common import MSG_USERAUTH_FAILURE, cMSG_SERVICE_REQUEST, cMSG_USERAUTH_REQUEST

from paramiko_login import REPLY_TIMEOUT, LoginReplies, message

MAX_REQUESTS = 20


def compression(port, user, password, algorithms):
    transport = paramiko.Transport(("127.0.0.1", port))
    transport.get_security_options().compression = tuple(algorithms.split(","))
    try:
        transport.start_client(timeout=REPLY_TIMEOUT)
        transport.auth_password(user, password)
        sftp = paramiko.SFTPClient.from_transport(transport)
        data = b"counted 3 of item 4711\r\n" * 43691
        with sftp.open("compressed.txt", "wb") as f:
            f.write(data)
        with sftp.open("compressed.txt", "rb") as f:
            back = f.read()
        print(transport.local_compression, transport.remote_compression, "whole" if back == data else "broken")
    finally:
        transport.close()


def failing_request(kind, user, key):
    if kind == "nul-password":
        return message(cMSG_USERAUTH_REQUEST, user, b"ssh-connection", b"password", False, b"Count-2026\0x")
    if kind == "keyboard-interactive":
        return message(cMSG_USERAUTH_REQUEST, user, b"ssh-connection", b"keyboard-interactive", b"", b"")
    signature = paramiko.Message()
    signature.add_string(b"rsa-sha2-256")
    signature.add_string(b"\x01" * 256)
    return message(cMSG_USERAUTH_REQUEST, user, b"ssh-connection", b"publickey", True, b"rsa-sha2-256",
                   key.asbytes(), signature.asbytes())


def failures(port, kind):
    key = paramiko.RSAKey.generate(2048) if kind == "bad-signature" else None
    transport = paramiko.Transport(socket.create_connection(("127.0.0.1", port), timeout=REPLY_TIMEOUT))
    refused = 0
    try:
        transport.start_client(timeout=REPLY_TIMEOUT)
        replies = LoginReplies()
        transport.auth_handler = replies
        transport._send_message(message(cMSG_SERVICE_REQUEST, b"ssh-userauth"))
        replies.next()
        for _ in range(MAX_REQUESTS):
            transport._send_message(failing_request(kind, b"scanner", key))
            while transport.is_active():
                try:
                    reply = replies.types.get(timeout=0.2)
                except queue.Empty:
                    continue
                if reply == MSG_USERAUTH_FAILURE:
                    refused += 1
                break
            if not transport.is_active():
                break
    except (EOFError, OSError, paramiko.SSHException):
        pass
    print(("open" if transport.is_active() else "closed") + f" after {refused}")
    transport.close()


if sys.argv[1] == "compression":
    compression(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])
else:
    failures(int(sys.argv[2]), sys.argv[3])
