#!/usr/bin/env python3
"""Writes test archives that the zip tool will not make.

make_zip.py OUT KIND [ABSOLUTE_TARGET | ENTRY_NAME... | COUNT]
Every kind starts with the harmless entry "first.txt". The names of the kind
"escapednames" are written with Python's backslash escapes, "\\x00" for a NUL.
Each entry of "ownbytes" holds its own name and a line feed; "many" holds
COUNT one-byte entries; "folders" COUNT entries, each in a folder of its own
and holding that folder's name and a line feed.
"""
import codecs
import struct
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")  # a repeated name is the point of one kind

out, kind = sys.argv[1], sys.argv[2]
first = ("first.txt", b"first entry\n")

if kind == "dotdot":
    entries = [first, ("../outside.txt", b"escaped\n")]
elif kind == "deepdotdot":
    entries = [first, ("sub/../../outside.txt", b"escaped\n")]
elif kind == "backslash":
    entries = [first, ("..\\outside.txt", b"escaped\n")]
elif kind == "absolute":
    entries = [first, (sys.argv[3], b"escaped\n")]
elif kind == "duplicate":
    entries = [first, ("mine.txt", b"one\n"), ("mine.txt", b"two\n")]
elif kind == "corrupt":
    entries = [first, ("broken.bin", bytes(range(256)) * 64)]
elif kind == "names":
    entries = [first] + [(name, b"payload\n") for name in sys.argv[3:]]
elif kind == "ownbytes":
    entries = [first] + [(name, name.encode() + b"\n") for name in sys.argv[3:]]
elif kind == "many":
    entries = [first] + [("many/f%06d" % i, b"x") for i in range(int(sys.argv[3]))]
elif kind == "folders":
    entries = [first] + [("d%05d/f.txt" % i, b"d%05d\n" % i) for i in range(int(sys.argv[3]))]
elif kind == "escapednames":
    # zipfile cuts a name at a NUL: each is written as a stand-in of the same
    # length and put into both headers afterwards.
    real_names = ["first.txt"] + [codecs.decode(name, "unicode_escape") for name in sys.argv[3:]]
    entries = [first] + [(name.replace("\0", "_"), b"payload\n") for name in real_names[1:]]
elif kind == "longname":
    # 28 folders of 8 characters: a 257-byte path, as deep trees make.
    entries = [first, ("".join("folder%02d/" % i for i in range(28)) + "f.txt", b"deep\n")]
elif kind in ("huge", "gib", "short", "grown"):
    entries = [first, ("big.bin", bytes(10))]
elif kind == "total":
    entries = [first] + [("part%d.bin" % i, bytes(10)) for i in range(9)]
elif kind == "overlap":
    entries = [first] + [("e%d.bin" % i, b"shared stream\n" * 100) for i in range(1, 4)]
else:
    sys.exit("unknown kind " + kind)

with zipfile.ZipFile(out, "w") as archive:
    for name, data in entries:
        info = zipfile.ZipInfo(name)
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, data)

if kind == "corrupt":
    # Overwrite the middle of the last entry's deflate stream.
    with zipfile.ZipFile(out) as archive:
        info = archive.infolist()[-1]
    with open(out, "r+b") as raw:
        raw.seek(info.header_offset + 26)
        name_length = int.from_bytes(raw.read(2), "little")
        extra_length = int.from_bytes(raw.read(2), "little")
        start = info.header_offset + 30 + name_length + extra_length
        raw.seek(start + info.compress_size // 2)
        raw.write(b"\xff" * 8)


def central_records(data):
    """(offset of each central record, its name) from the end record."""
    end = data.rindex(b"PK\x05\x06")
    count, _, start = struct.unpack_from("<HII", data, end + 10)
    records, at = [], start
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        records.append((at, data[at + 46:at + 46 + name_length].decode()))
        at += 46 + name_length + extra_length + comment_length
    return records


def patch_names(names):
    """Puts the names into the central and local headers, in entry order."""
    with open(out, "rb") as raw:
        data = bytearray(raw.read())
    for (at, _), name in zip(central_records(bytes(data)), names):
        encoded = name.encode("utf-8")
        local = struct.unpack_from("<I", data, at + 42)[0]
        data[at + 46:at + 46 + len(encoded)] = encoded
        data[local + 30:local + 30 + len(encoded)] = encoded
    with open(out, "wb") as raw:
        raw.write(data)


def patch(declared_sizes={}, header_of={}):
    """Lies about entries: another uncompressed size in both headers, or the
    local header of another entry in the central record."""
    with open(out, "rb") as raw:
        data = bytearray(raw.read())
    records = central_records(bytes(data))
    local_of = {name: struct.unpack_from("<I", data, at + 42)[0] for at, name in records}
    for at, name in records:
        if name in declared_sizes:
            struct.pack_into("<I", data, at + 24, declared_sizes[name])
            struct.pack_into("<I", data, local_of[name] + 22, declared_sizes[name])
        if name in header_of:
            struct.pack_into("<I", data, at + 42, local_of[header_of[name]])
    with open(out, "wb") as raw:
        raw.write(data)


if kind == "huge":
    patch(declared_sizes={"big.bin": 0xFFFFFFFE})
elif kind == "gib":
    patch(declared_sizes={"big.bin": 1 << 30})
elif kind == "short":
    # The deflate stream ends after ten bytes, the headers promise 1,000.
    patch(declared_sizes={"big.bin": 1000})
elif kind == "total":
    patch(declared_sizes={"part%d.bin" % i: 255 << 20 for i in range(9)})
elif kind == "overlap":
    patch(header_of={"e2.bin": "e1.bin", "e3.bin": "e1.bin"})
elif kind == "escapednames":
    patch_names(real_names)
