#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_sftp_requests into corpus/sftp_requests/.

Each input is a sequence of packets, each a 2-byte big-endian length and the packet without
its 4-byte length field (type, request id, fields)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "sftp_requests")
os.makedirs(out, exist_ok=True)


def s(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack(">I", len(data)) + data


def u32(v):
    return struct.pack(">I", v)


def u64(v):
    return struct.pack(">Q", v)


def packet(ptype, rid, body=b""):
    data = bytes([ptype]) + u32(rid) + body
    return struct.pack(">H", len(data)) + data


NOATTRS = u32(0)
seeds = {
    "download": [packet(3, 1, s("/a.txt") + u32(1) + NOATTRS), packet(5, 2, s("1") + u64(0) + u32(32768)),
                 packet(4, 3, s("1"))],
    "upload": [packet(3, 1, s("new.txt") + u32(0x1a) + NOATTRS), packet(6, 2, s("1") + u64(0) + s("hello")),
               packet(10, 3, s("1") + u32(4) + u32(0o644)), packet(4, 4, s("1"))],
    "listing": [packet(11, 1, s("/sub")), packet(12, 2, s("1")), packet(12, 3, s("1")), packet(4, 4, s("1"))],
    "escape_open": [packet(3, 1, s("../outside/secret.txt") + u32(1) + NOATTRS),
                    packet(3, 2, s("link_out/secret.txt") + u32(0x1a) + NOATTRS),
                    packet(6, 3, s("1") + u64(0) + s("x")), packet(4, 4, s("1"))],
    "rename": [packet(18, 1, s("a.txt") + s("link_out/a.txt")),
               packet(200, 2, s("posix-rename@openssh.com") + s("sub/b.txt") + s("../../b.txt"))],
    "attributes": [packet(9, 1, s("link_file") + u32(0xd) + u64(0) + u32(0o777) + u32(0) + u32(0)),
                   packet(17, 2, s("/link_in")), packet(7, 3, s("/link_out")), packet(19, 4, s("link_in")),
                   packet(16, 5, s("../.."))],
    "folders": [packet(14, 1, s("d") + NOATTRS), packet(15, 2, s("d")), packet(13, 3, s("link_out")),
                packet(20, 4, s("x") + s("/etc/passwd"))],
    "protected": [packet(3, 1, s("sub/guard.ini") + u32(1) + NOATTRS),
                  packet(3, 2, s("/sub/guard.ini") + u32(0x1a) + NOATTRS), packet(13, 3, s("sub/guard.ini")),
                  packet(18, 4, s("sub") + s("moved")), packet(18, 5, s("a.txt") + s("sub/guard.ini.tmp")),
                  packet(11, 6, s("sub")), packet(12, 7, s("1"))],
    "append": [packet(3, 1, s("a.txt") + u32(0x6) + NOATTRS), packet(6, 2, s("1") + u64(0) + s("more")),
               packet(8, 3, s("1")), packet(4, 4, s("1"))],
}
for name, packets in seeds.items():
    with open(os.path.join(out, "seed_" + name), "wb") as f:
        f.write(b"".join(packets))
