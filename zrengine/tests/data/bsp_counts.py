#!/usr/bin/env python3
"""Counts the records of every BSP level in a zip archive, independently of the engine.

One line per level, sorted by entry name:
name textures vertices polygons patches meshes billboards other lightmaps
"""
import struct
import sys
import zipfile


def lump(data, index):
    return struct.unpack_from("<ii", data, 8 + 8 * index)


def counts(data):
    assert data[:4] == b"IBSP" and struct.unpack_from("<i", data, 4)[0] == 46
    textures = lump(data, 1)[1] // 72
    vertices = lump(data, 10)[1] // 44
    offset, length = lump(data, 13)
    types = {1: 0, 2: 0, 3: 0, 4: 0}
    other = 0
    for i in range(length // 104):
        face_type = struct.unpack_from("<i", data, offset + 104 * i + 8)[0]
        if face_type in types:
            types[face_type] += 1
        else:
            other += 1
    lightmaps = lump(data, 14)[1] // 49152
    return [textures, vertices, types[1], types[2], types[3], types[4], other, lightmaps]


def main():
    with zipfile.ZipFile(sys.argv[1]) as archive:
        for name in sorted(n for n in archive.namelist() if n.endswith(".bsp")):
            print(name, *counts(archive.read(name)))


if __name__ == "__main__":
    main()
