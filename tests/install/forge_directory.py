#!/usr/bin/env python3
"""Changes the central directory of a ZIP archive (no Zip64) as a server that is not its publisher
could, keeping the archive's length, which the signed list of its files names. Edits in place:

    forge_directory.py comment ARCHIVE LENGTH          gives the archive a comment of LENGTH bytes
    forge_directory.py add-folders ARCHIVE NAME...     adds empty folder entries, shortening the
                                                       comment by what they take
    forge_directory.py set-mode ARCHIVE NAME MODE      marks entry NAME as made on Unix with MODE
                                                       (octal), e.g. 100755
"""

import pathlib
import struct
import sys

END = b"PK\x05\x06"
END_SIZE = 22
CENTRAL = b"PK\x01\x02"
CENTRAL_SIZE = 46
UNIX_MADE_BY = (3 << 8) | 30


def read_end(data):
    for pos in range(len(data) - END_SIZE, -1, -1):
        if data[pos:pos + 4] == END:
            comment = struct.unpack_from("<H", data, pos + 20)[0]
            if pos + END_SIZE + comment == len(data):
                count, size, offset = struct.unpack_from("<HII", data, pos + 10)
                return pos, count, size, offset
    sys.exit("forge_directory: no end of central directory record")


def end_record(count, size, offset, comment):
    return END + struct.pack("<HHHHIIH", 0, 0, count, count, size, offset, len(comment)) + comment


def set_comment(data, length):
    pos, count, size, offset = read_end(data)
    return data[:pos] + end_record(count, size, offset, b"#" * length)


def add_folders(data, names):
    length = len(data)
    pos, count, size, offset = read_end(data)
    entries, directory = data[:offset], data[offset:offset + size]
    for name in (n.encode() for n in names):
        local = len(entries)
        entries += b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 20, 0, 0, 0, 0x21, 0, 0, 0,
                                               len(name), 0) + name
        directory += CENTRAL + struct.pack("<HHHHHHIIIHHHHHII", UNIX_MADE_BY, 20, 0, 0, 0, 0x21,
                                           0, 0, 0, len(name), 0, 0, 0, 0,
                                           (0o40755 << 16) | 0x10, local) + name
    comment_left = length - len(entries) - len(directory) - END_SIZE
    if comment_left < 0:
        sys.exit(f"forge_directory: the comment is {-comment_left} bytes too short")
    return entries + directory + end_record(count + len(names), len(directory), len(entries),
                                            b"#" * comment_left)


def set_mode(data, name, mode):
    data = bytearray(data)
    _, count, _, pos = read_end(data)
    for _ in range(count):
        if data[pos:pos + 4] != CENTRAL:
            sys.exit("forge_directory: broken central directory")
        name_size, extra_size, comment_size = struct.unpack_from("<HHH", data, pos + 28)
        if data[pos + CENTRAL_SIZE:pos + CENTRAL_SIZE + name_size] == name.encode():
            struct.pack_into("<H", data, pos + 4, UNIX_MADE_BY)
            struct.pack_into("<I", data, pos + 38, mode << 16)
            return bytes(data)
        pos += CENTRAL_SIZE + name_size + extra_size + comment_size
    sys.exit(f"forge_directory: no entry {name}")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    command, archive = sys.argv[1], pathlib.Path(sys.argv[2])
    data = archive.read_bytes()
    if command == "comment":
        data = set_comment(data, int(sys.argv[3]))
    elif command == "add-folders":
        data = add_folders(data, sys.argv[3:])
    elif command == "set-mode" and len(sys.argv) == 5:
        data = set_mode(data, sys.argv[3], int(sys.argv[4], 8))
    else:
        sys.exit(__doc__)
    archive.write_bytes(data)


if __name__ == "__main__":
    main()
