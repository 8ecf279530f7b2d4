# Uses several channels of one SSH connection the way a hostile or a busy client does, against
# the SFTP server at 127.0.0.1:PORT (user and password as given). Paramiko makes the
# connection; the SFTP packets are written here, byte by byte as the mode needs them.
#
#   broken-length ROUNDS: on each of ROUNDS connections, four SFTP channels and one plain session
#     channel. The plain one keeps sending "env" requests that want no reply, the second to
#     fourth SFTP channels keep sending STAT requests, and the first sends a packet length over
#     the server's limit. Prints "ended" for each connection the server closed within
#     REPLY_TIMEOUT, "open" for one it did not.
import socket
import struct
import sys
import threading
import time

import paramiko

REPLY_TIMEOUT = 30


def sftp_packet(kind, body):
    return struct.pack(">IB", len(body) + 1, kind) + body


def sftp_string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def sftp_channel(transport):
    channel = transport.open_session()
    channel.invoke_subsystem("sftp")
    channel.sendall(sftp_packet(1, struct.pack(">I", 3)))  # INIT, version 3
    return channel


def keep_sending(send, stop):
    try:
        while not stop.is_set():
            send()
    except (OSError, EOFError, paramiko.SSHException):
        pass  # the server has closed the connection


def broken_length_round(port, user, password):
    sock = socket.create_connection(("127.0.0.1", port), timeout=REPLY_TIMEOUT)
    transport = paramiko.Transport(sock)
    transport.connect(username=user, password=password)
    channels = [sftp_channel(transport) for _ in range(4)]
    plain = transport.open_session()
    stop = threading.Event()
    senders = [threading.Thread(target=keep_sending, args=(lambda: plain.set_environment_variable("LANG", "C"), stop))]
    for number, channel in enumerate(channels[1:]):
        stat = sftp_packet(17, struct.pack(">I", number) + sftp_string("/"))
        senders.append(threading.Thread(target=keep_sending, args=(lambda c=channel, p=stat: c.sendall(p), stop)))
    for sender in senders:
        sender.start()
    time.sleep(0.05)
    channels[0].sendall(bytes([0x00, 0x10, 0x00, 0x00, 0x05]))
    deadline = time.monotonic() + REPLY_TIMEOUT
    while transport.is_active() and time.monotonic() < deadline:
        time.sleep(0.02)
    ended = not transport.is_active()
    stop.set()
    transport.close()
    for sender in senders:
        sender.join()
    return ended


def main():
    mode, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if mode == "broken-length":
        for _ in range(int(sys.argv[5])):
            print("ended" if broken_length_round(port, user, password) else "open", flush=True)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
