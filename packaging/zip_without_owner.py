#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sets the owner and group that a zip records for each file (the Info-ZIP
"ux" extra field) to 0, in place, so that the zip of one commit is the same
whoever builds it. Nothing else changes: the field keeps its size, and so
every offset in the zip stays where it was.

Usage: packaging/zip_without_owner.py ZIP..."""
import struct
import sys

UNIX_OWNER = 0x7875


def clear_owner(data, start, length):
    """Zeroes the owner and group in the extra fields found in
    data[start:start + length]."""
    end = start + length
    while start + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, start)
        body = start + 4
        if tag == UNIX_OWNER and size >= 3:
            uid_size = data[body + 1]
            data[body + 2:body + 2 + uid_size] = bytes(uid_size)
            gid_at = body + 2 + uid_size
            gid_size = data[gid_at]
            data[gid_at + 1:gid_at + 1 + gid_size] = bytes(gid_size)
        start = body + size


def main():
    for name in sys.argv[1:]:
        data = bytearray(open(name, "rb").read())
        end = data.rfind(b"PK\x05\x06")
        entries, directory_size, directory = struct.unpack_from("<HII", data, end + 10)
        at = directory
        for _ in range(entries):
            name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
            local = struct.unpack_from("<I", data, at + 42)[0]
            clear_owner(data, at + 46 + name_length, extra_length)
            local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
            clear_owner(data, local + 30 + local_name, local_extra)
            at += 46 + name_length + extra_length + comment_length
        open(name, "wb").write(data)


if __name__ == "__main__":
    main()
