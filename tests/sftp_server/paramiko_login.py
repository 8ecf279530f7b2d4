# Logs in to the SSH server at 127.0.0.1:PORT with a password and prints "accepted" or
# "refused" (the server's answer; no answer within REPLY_TIMEOUT is an error). The user name
# and password are given in hexadecimal (UTF-8 bytes), so that they can hold what a command
# line cannot: a NUL byte. Paramiko makes the connection; the login requests are written here,
# with the bytes as given.
#
# With "pipelined", the client sends a "none" and a "password" login request in one TCP write
# before it reads any reply, as the SSH login protocol allows; it is accepted when the server
# refuses "none" and accepts the password.
import queue
import socket
import sys

import paramiko
from paramiko.common import (MSG_SERVICE_ACCEPT, MSG_USERAUTH_FAILURE, MSG_USERAUTH_SUCCESS, cMSG_SERVICE_REQUEST,
                             cMSG_USERAUTH_REQUEST)

REPLY_TIMEOUT = 30


class HeldWrites:
    """A socket whose writes can be held back and then sent in one write."""

    def __init__(self, sock):
        self._sock = sock
        self._held = None

    def __getattr__(self, name):
        return getattr(self._sock, name)

    def send(self, data):
        if self._held is None:
            return self._sock.send(data)
        self._held += data
        return len(data)

    def hold(self):
        self._held = b""

    def release(self):
        data, self._held = self._held, None
        self._sock.sendall(data)


class LoginReplies:
    """Takes the place of paramiko's login handler: the transport's reader thread hands it the
    server's login replies, which the script then reads in order."""

    def __init__(self):
        self.types = queue.Queue()
        self.authenticated = False
        self._handler_table = {
            ptype: (lambda replies, message, ptype=ptype: replies.keep(ptype))
            for ptype in (MSG_SERVICE_ACCEPT, MSG_USERAUTH_FAILURE, MSG_USERAUTH_SUCCESS)
        }

    def keep(self, ptype):
        self.authenticated = self.authenticated or ptype == MSG_USERAUTH_SUCCESS
        self.types.put(ptype)

    def next(self):
        try:
            return self.types.get(timeout=REPLY_TIMEOUT)
        except queue.Empty:
            sys.exit(f"no answer from the server within {REPLY_TIMEOUT} s")

    def is_authenticated(self):
        return self.authenticated

    def abort(self):
        pass


def message(ptype, *fields):
    m = paramiko.Message()
    m.add_byte(ptype)
    for field in fields:
        if isinstance(field, bool):
            m.add_boolean(field)
        else:
            m.add_string(field)
    return m


def log_in(transport, sock, user, password, pipelined):
    """True when the server accepts the password, False when it refuses it; raises when it
    does not answer within the reply timeout."""
    replies = LoginReplies()
    transport.auth_handler = replies
    transport._send_message(message(cMSG_SERVICE_REQUEST, b"ssh-userauth"))
    if replies.next() != MSG_SERVICE_ACCEPT:
        return False
    sock.hold()
    if pipelined:
        transport._send_message(message(cMSG_USERAUTH_REQUEST, user, b"ssh-connection", b"none"))
    transport._send_message(message(cMSG_USERAUTH_REQUEST, user, b"ssh-connection", b"password", False, password))
    sock.release()
    if pipelined and replies.next() != MSG_USERAUTH_FAILURE:
        return False
    return replies.next() == MSG_USERAUTH_SUCCESS


if __name__ == "__main__":
    port, user_hex, password_hex = sys.argv[1:4]
    pipelined = sys.argv[4:] == ["pipelined"]
    user, password = bytes.fromhex(user_hex), bytes.fromhex(password_hex)
    sock = HeldWrites(socket.create_connection(("127.0.0.1", int(port)), timeout=REPLY_TIMEOUT))
    transport = paramiko.Transport(sock)
    try:
        transport.start_client(timeout=REPLY_TIMEOUT)
        if log_in(transport, sock, user, password, pipelined):
            paramiko.SFTPClient.from_transport(transport).listdir("/")
            print("accepted")
        else:
            print("refused")
    finally:
        transport.close()
