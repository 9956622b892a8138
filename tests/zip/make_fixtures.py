#!/usr/bin/env python3
"""Writes the ZIP archives that the extraction tests and the fuzzers' seed corpus use.

Usage: make_fixtures.py OUTPUT_FOLDER

Real tools write every archive they can: Info-ZIP zip (also streaming to a pipe, which gives data
descriptors), 7-Zip (Deflate64, bzip2, LZMA, PPMd, AES) and Python's zipfile (bzip2, LZMA, long
comments). The small writer below makes what none of them writes here: Zstandard and XZ entries,
Zip64 fields, LZMA without an end marker, a Deflate64 stream using the codes only Deflate64 has,
names no tool stores, and entries whose declared size lies. Besides the archives it leaves the
files the tests compare with (payload.bin, long-codes.bin) and the raw Deflate64 streams (*.deflate64)
for the inflater's fuzzer.
"""

import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib
from pathlib import Path

OUT = Path(sys.argv[1]).resolve()

UNIX_FILE = 0o100644 << 16
MADE_ON_UNIX = (3 << 8) | 63


def make_payload():
    """About 480 KB that compresses well but only with matches far back (40,000 bytes: beyond
    plain Deflate's 32 KiB window) and is longer than one read buffer."""
    rng = random.Random(20260101)
    block = bytes(rng.getrandbits(8) for _ in range(40000))
    text = b"".join(b"line %d of the selvor test payload\n" % i for i in range(6000))
    return block * 6 + text


PAYLOAD = make_payload()


def run(args, cwd=None):
    subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, check=True)


def make_tree(root, files, folders=()):
    """files: {relative name: bytes or (bytes, mode)}"""
    for folder in folders:
        (root / folder).mkdir(parents=True, exist_ok=True)
    for name, content in files.items():
        mode = 0o644
        if isinstance(content, tuple):
            content, mode = content
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        path.chmod(mode)


def with_tree(files, action, folders=()):
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        make_tree(root, files, folders)
        action(root)


def info_zip(archive, files, options=(), folders=(), names=None):
    def action(root):
        run(["zip", "-q", "-X", *options, str(OUT / archive), *(names or sorted(files))], cwd=root)
    with_tree(files, action, folders)


def seven_zip(archive, files, *options):
    def action(root):
        run(["7z", "a", "-tzip", *options, str(OUT / archive), *sorted(files)], cwd=root)
    with_tree(files, action)


# --- A small writer for what no tool writes.

class Entry:
    def __init__(self, name, data, method=0, packed=None, flags=0, size=None, crc=None,
                 made_by=MADE_ON_UNIX, external=UNIX_FILE, offset=None):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.data = data
        self.method = method
        self.packed = data if packed is None else packed
        self.flags = flags
        self.size = len(data) if size is None else size
        self.crc = zlib.crc32(data) if crc is None else crc
        self.made_by = made_by
        self.external = external
        self.offset = offset


def write_zip(archive, entries, zip64=False, comment=b""):
    out = bytearray()
    central = bytearray()
    for entry in entries:
        offset = len(out)
        if zip64:
            local_extra = struct.pack("<HHQQ", 1, 16, entry.size, len(entry.packed))
            sizes = (0xFFFFFFFF, 0xFFFFFFFF)
        else:
            local_extra = b""
            sizes = (len(entry.packed), entry.size)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if zip64 else 20, entry.flags, entry.method,
                           0, 0x5C21, entry.crc, *sizes, len(entry.name), len(local_extra))
        out += entry.name + local_extra + entry.packed
        recorded_offset = offset if entry.offset is None else entry.offset
        if zip64:
            extra = struct.pack("<HHQQQ", 1, 24, entry.size, len(entry.packed), recorded_offset)
            fields = (0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        else:
            extra = b""
            fields = (len(entry.packed), entry.size, recorded_offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, entry.made_by, 45 if zip64 else 20,
                               entry.flags, entry.method, 0, 0x5C21, entry.crc, fields[0], fields[1],
                               len(entry.name), len(extra), 0, 0, 0, entry.external, fields[2])
        central += entry.name + extra
    directory_offset = len(out)
    out += central
    count = len(entries)
    if zip64:
        end64_offset = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central),
                           directory_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64_offset, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), directory_offset,
                           len(comment))
    (OUT / archive).write_bytes(bytes(out + comment))


def raw_deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def zstd(data):
    return subprocess.run(["zstd", "-q", "-19", "-c"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def lzma_without_end_marker(data):
    """7-Zip's own format stores raw LZMA without an end marker; take that stream out of a .7z
    archive made with known properties (lc=3, lp=0, pb=2, 64 KiB dictionary) and put ZIP's LZMA
    header before it."""
    with tempfile.TemporaryDirectory() as tmp:
        (Path(tmp) / "payload.bin").write_bytes(data)
        run(["7z", "a", "-t7z", "-m0=LZMA:d=64k:lc=3:lp=0:pb=2", "-mhc=off", "-mhe=off", "-mf=off",
             "x.7z", "payload.bin"], cwd=tmp)
        archive = (Path(tmp) / "x.7z").read_bytes()
    next_header_offset = struct.unpack("<Q", archive[12:20])[0]
    stream = archive[32:32 + next_header_offset]
    check = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 65536,
                                                              "lc": 3, "lp": 0, "pb": 2}])
    assert check.decompress(stream) == data and not check.eof, "the stream must lack an end marker"
    properties = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", 65536)
    return bytes([16, 2]) + struct.pack("<H", 5) + properties + stream


class BitWriter:
    """Deflate's bit order: Huffman codes from their most significant bit, other fields from the least."""

    def __init__(self):
        self.bits = []

    def value(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]

    def code(self, code, length):
        self.bits += [(code >> (length - 1 - i)) & 1 for i in range(length)]

    def fixed_symbol(self, symbol):
        if symbol < 144:
            self.code(0x30 + symbol, 8)
        elif symbol < 256:
            self.code(0x190 + symbol - 144, 9)
        elif symbol < 280:
            self.code(symbol - 256, 7)
        else:
            self.code(0xC0 + symbol - 280, 8)

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)

    def bytes(self):
        self.align()
        return bytes(sum(self.bits[i + k] << k for k in range(8)) for i in range(0, len(self.bits), 8))


def deflate64_long_codes():
    """A Deflate64 stream using what plain Deflate lacks: length code 285 with its 16 extra bits
    (the longest match, 65,538 bytes, among them) and distance codes 30 and 31."""
    history = bytes(random.Random(7).getrandbits(8) for _ in range(60000))
    writer = BitWriter()
    writer.value(0, 1)  # not final
    writer.value(0, 2)  # stored
    writer.align()
    writer.value(len(history), 16)
    writer.value(len(history) ^ 0xFFFF, 16)
    for byte in history:
        writer.value(byte, 8)
    writer.value(1, 1)  # final
    writer.value(1, 2)  # fixed codes
    out = bytearray(history)
    # (length extra for code 285, distance code, distance extra bits, distance)
    for length_extra, distance_code, distance in [(20000, 31, 50000), (0, 30, 40000), (65535, 31, 65536),
                                                  (65535, 0, 1), (1000, 30, 32769)]:
        writer.fixed_symbol(285)
        writer.value(length_extra, 16)
        writer.code(distance_code, 5)
        base = 49153 if distance_code == 31 else 32769 if distance_code == 30 else 1
        writer.value(distance - base, 14 if distance_code >= 30 else 0)
        for _ in range(3 + length_extra):
            out.append(out[-distance])
    writer.fixed_symbol(ord("!"))
    out.append(ord("!"))
    writer.fixed_symbol(256)
    return writer.bytes(), bytes(out)


def lines(count):
    """Text that Deflate packs about 5:1, `count` lines of it."""
    return b"".join(b"line %d of a large selvor test file\n" % i for i in range(count))


def zeros_entry(name, size):
    """An entry of `size` zero bytes, Deflate-packed a piece at a time, so that its data never has
    to be held whole."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = bytes(1 << 20)
    packed = bytearray()
    crc = 0
    for _ in range(size // len(piece)):
        packed += packer.compress(piece)
        crc = zlib.crc32(piece, crc)
    packed += packer.flush()
    return Entry(name, b"", 8, bytes(packed), size=size, crc=crc)


def packed_data(archive, index):
    """The compressed bytes of entry `index`, found through its local header."""
    data = (OUT / archive).read_bytes()
    info = zipfile.ZipFile(OUT / archive).infolist()[index]
    name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
    start = info.header_offset + 30 + name_length + extra_length
    return data, start, info.compress_size


def patch(archive, index, change):
    data, start, size = packed_data(archive, index)
    data = bytearray(data)
    change(data, start, size)
    (OUT / archive).write_bytes(bytes(data))


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    OUT.mkdir(parents=True)
    (OUT / "payload.bin").write_bytes(PAYLOAD)
    payload = {"payload.bin": PAYLOAD}

    # Every method, each archive holding payload.bin.
    info_zip("method-stored.zip", payload, ["-0"])
    info_zip("method-deflate.zip", payload, ["-9"])
    seven_zip("method-deflate64.zip", payload, "-mm=Deflate64")
    seven_zip("method-bzip2.zip", payload, "-mm=BZip2")
    seven_zip("method-lzma.zip", payload, "-mm=LZMA")
    seven_zip("method-ppmd.zip", payload, "-mm=PPMd")
    for method, archive in [(zipfile.ZIP_BZIP2, "method-bzip2-python.zip"),
                            (zipfile.ZIP_LZMA, "method-lzma-python.zip")]:
        with zipfile.ZipFile(OUT / archive, "w", method) as z:
            z.writestr("payload.bin", PAYLOAD)
    write_zip("method-lzma-no-end-marker.zip", [Entry("payload.bin", PAYLOAD, 14, lzma_without_end_marker(PAYLOAD))])
    write_zip("method-zstd.zip", [Entry("payload.bin", PAYLOAD, 93, zstd(PAYLOAD))])
    write_zip("method-xz.zip", [Entry("payload.bin", PAYLOAD, 95, lzma.compress(PAYLOAD, lzma.FORMAT_XZ))])
    stream, expanded = deflate64_long_codes()
    (OUT / "long-codes.bin").write_bytes(expanded)
    write_zip("method-deflate64-long-codes.zip", [Entry("long-codes.bin", expanded, 9, stream)])
    (OUT / "long-codes.deflate64").write_bytes(stream)
    data, start, size = packed_data("method-deflate64.zip", 0)
    (OUT / "7z.deflate64").write_bytes(data[start:start + size])

    # Container features.
    tree = {"b.txt": b"b\n", "sub/a.txt": b"a\n", "payload.bin": PAYLOAD}
    with tempfile.TemporaryDirectory() as tmp:
        make_tree(Path(tmp), tree)
        # Writing to a pipe, zip cannot go back to fill in sizes: it appends data descriptors.
        streamed = subprocess.run(["zip", "-q", "-r", "-X", "-", "."], cwd=tmp, stdout=subprocess.PIPE, check=True)
        (OUT / "data-descriptors.zip").write_bytes(streamed.stdout)
    write_zip("zip64.zip", [Entry("big/one.txt", b"one\n" * 1000, 8, raw_deflate(b"one\n" * 1000)),
                            Entry("two.bin", PAYLOAD)], zip64=True)
    with zipfile.ZipFile(OUT / "long-comment.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("inside.txt", b"inside\n")
        # A false end record inside the comment must not be taken for the real one.
        fake_end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 9, 9, 1, 1, 0)
        z.comment = (fake_end + b"c" * 65535)[:65535]
    game = {"game/data/level1.dat": b"level one\n", "game/bin/tool": b"tool\n", "readme.txt": b"readme\n"}
    info_zip("folder-entries.zip", game, ["-r"], folders=["game/empty"], names=["game", "readme.txt"])
    info_zip("no-folder-entries.zip", game, ["-r", "-D"], names=["game", "readme.txt"])
    write_zip("unsafe-names.zip", [Entry(name, b"x\n") for name in [
        "../escaped-parent.txt", "good.txt", "/escaped-absolute.txt", "\\escaped-backslash.txt",
        "C:escaped-drive.txt", "c:\\escaped-drive-backslash.txt", "safe/../../escaped-climb.txt",
        "dir\\..\\..\\escaped-climb-backslash.txt", b"nul\x00.txt", "dir/../resolved.txt", "./dot/./inner.txt",
        "back\\slash.txt", "deep/er/../x.txt", "../", "../escaped-folder/"]])
    with tempfile.TemporaryDirectory() as tmp:
        make_tree(Path(tmp), {"file.txt": b"file\n"})
        os.symlink("../../outside.txt", Path(tmp) / "link")
        run(["zip", "-q", "-y", "-X", str(OUT / "symlink.zip"), "link", "file.txt"], cwd=tmp)
    write_zip("duplicates.zip", [Entry("same.txt", b"first\n"), Entry("other.txt", b"other\n"),
                                 Entry("same.txt", b"second\n")])
    write_zip("names.zip", [Entry(b"\x84rger.txt", b"cp437\n"),
                            Entry("\u00dcbung.txt".encode(), b"flagged\n", flags=1 << 11)])
    info_zip("names-info-zip.zip", {"Gr\u00f6\u00dfe.txt": b"utf-8\n"})

    # Executable bits: the game executable always; others when Unix marked them executable.
    info_zip("exec-bits.zip", {"SelvorLite.x86_64": b"game\n", "tools/run.sh": (b"#!/bin/sh\n", 0o755),
                               "data.txt": b"data\n", "sub/SelvorLite.x86_64": b"not the game\n"}, ["-r"])

    # Failures after a good entry.
    good = {"first.txt": b"first\n"}
    info_zip("encrypted-traditional.zip", good)
    info_zip("encrypted-traditional.zip", {"secret.txt": b"secret\n"}, ["-P", "password"])
    seven_zip("encrypted-aes.zip", good)
    seven_zip("encrypted-aes.zip", {"secret.txt": b"secret\n"}, "-ppassword", "-mem=AES256")
    info_zip("corrupt-crc.zip", {"first.txt": b"first\n", "second.txt": b"second, soon corrupt\n"}, ["-0"])
    patch("corrupt-crc.zip", 1, lambda data, start, size: data.__setitem__(start, data[start] ^ 0x20))
    info_zip("corrupt-deflate.zip", {"first.txt": b"first\n", "second.bin": PAYLOAD}, ["-9"])
    patch("corrupt-deflate.zip", 1, lambda data, start, size: data.__setitem__(start, 0xFF))  # block type 3
    write_zip("declares-fewer-bytes.zip", [Entry("first.txt", b"first\n"),
                                           Entry("second.bin", PAYLOAD, 8, raw_deflate(PAYLOAD), size=len(PAYLOAD) - 1)])
    write_zip("declares-more-bytes.zip", [Entry("first.txt", b"first\n"),
                                          Entry("second.bin", PAYLOAD, 8, raw_deflate(PAYLOAD), size=len(PAYLOAD) + 1)])
    write_zip("local-header-outside.zip", [Entry("first.txt", b"first\n"), Entry("second.txt", b"x", offset=1 << 30)])
    write_zip("folder-clash.zip", [Entry("first.txt", b"first\n"), Entry("target", b"target\n"),
                                   Entry("last.txt", b"last\n")])

    # Several entries at once: failures in and out of order, much data beside many small files.
    small = {f"small/{i // 100:02d}/file{i:04d}.txt": b"small file %d\n" % i * (i % 7 + 1) for i in range(2000)}
    info_zip("many-small.zip", small, ["-r"], names=["small"])
    info_zip("huge-among-small.zip", {**small, "small/00/huge.bin": lines(400000)}, ["-r", "-D"],
             names=["small"])
    two = {"a-first.txt": b"first\n", "b-large.bin": lines(200000), "c-small.bin": PAYLOAD,
           **{f"d-after/file{i:02d}.txt": b"after\n" for i in range(50)}}
    info_zip("two-corrupt.zip", two, ["-r", "-D", "-0"], names=sorted(two))
    # The large entry ends wrong (found only at its end), the small one right after it at once.
    patch("two-corrupt.zip", 1, lambda data, start, size: data.__setitem__(start + size - 1, 0))
    patch("two-corrupt.zip", 2, lambda data, start, size: data.__setitem__(start, data[start] ^ 0x20))
    write_zip("corrupt-before-huge.zip", [Entry("first.bin", lines(100000), crc=0), zeros_entry("huge.bin", 1 << 29)])
    write_zip("duplicates-large-first.zip", [Entry("same.bin", lines(200000), 8, raw_deflate(lines(200000))),
                                             Entry("other.txt", b"other\n"), Entry("same.bin", b"second\n")])
    # Each of two names twice, the later copy shorter, with the local records in the reverse of the
    # directory's order. Python's zipfile writes its directory from its list when it closes.
    directory = [("version.txt", b"1.0.0, the first copy, longer than the last\n"), ("game.bin", lines(200000)),
                 ("other.txt", b"other\n"), ("version.txt", b"2.0.0\n"), ("game.bin", b"second\n")]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile warns of a name given twice, the point here
        with zipfile.ZipFile(OUT / "duplicates-reversed.zip", "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in reversed(directory):
                z.writestr(name, data)
            z.filelist.reverse()

    # Not archives, or not whole ones.
    whole = (OUT / "folder-entries.zip").read_bytes()
    (OUT / "truncated.zip").write_bytes(whole[:len(whole) // 2])
    (OUT / "empty.zip").write_bytes(b"")
    (OUT / "page.html").write_bytes(b"<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                                    b"<body><h1>Not Found</h1></body></html>\n")


main()
