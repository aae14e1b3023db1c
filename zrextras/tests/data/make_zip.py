#!/usr/bin/env python3
"""Writes test archives that the zip tool will not make.

make_zip.py OUT KIND [ABSOLUTE_TARGET]
Every kind starts with the harmless entry "first.txt".
"""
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
