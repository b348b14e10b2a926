#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the icon files from tumblevale.svg: PNGs of 16, 32, 48 and 256
# pixels for the hicolor theme and the window captions, and tumblevale.ico
# for the Windows build, which holds the same sizes as PNG images (Windows
# reads PNG icon images since Vista). The results are committed; run this
# after changing the SVG. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

sizes=(16 32 48 256)
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "tumblevale-$size.png" tumblevale.svg
done

# rsvg-convert writes each PNG quickly rather than small. The pixels are
# stored again at zlib's best level with whichever of the standard row filters
# gives the fewest bytes, and without the background colour chunk: the
# 256-pixel icon is part of the browser version's first visit, and its
# budget is counted in bytes.
python3 - "${sizes[@]}" <<'PYTHON'
import struct
import sys
import zlib


def chunks(data):
    at = 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        yield data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(a, b, c):
    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def predictor(kind, line, previous, x, step):
    a = line[x - step] if x >= step else 0
    b = previous[x]
    c = previous[x - step] if x >= step else 0
    return (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]


def shrink(name):
    with open(name, "rb") as png:
        data = png.read()
    header = b"".join(body for kind, body in chunks(data) if kind == b"IHDR")
    packed = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    width, height, depth, colour = struct.unpack(">IIBB", header[:10])
    if depth != 8 or colour != 6 or header[12] != 0:
        raise SystemExit(name + ": not an 8-bit RGBA PNG without interlacing")
    step, stride = 4, width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, line = packed[at], bytearray(packed[at + 1:at + 1 + stride])
        for x in range(stride):
            line[x] = (line[x] + predictor(kind, line, previous, x, step)) & 255
        rows.append(bytes(line))
        previous = line
    best = data
    for kind in range(5):
        filtered, previous = bytearray(), bytes(stride)
        for line in rows:
            filtered.append(kind)
            filtered += bytes((line[x] - predictor(kind, line, previous, x, step)) & 255 for x in range(stride))
            previous = line
        pixels = zlib.compress(bytes(filtered), 9)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        made = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")
        if len(made) < len(best):
            best = made
    with open(name, "wb") as png:
        png.write(best)


for size in sys.argv[1:]:
    shrink(f"tumblevale-{size}.png")
PYTHON

python3 - "${sizes[@]}" <<'PYTHON'
import struct
import sys

# An ICO file: a six-byte header, one sixteen-byte directory entry per image,
# then the images. A size of 256 is written as 0 in the one-byte fields.
sizes = [int(size) for size in sys.argv[1:]]
images = []
for size in sizes:
    with open(f"tumblevale-{size}.png", "rb") as png:
        images.append(png.read())

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
directory = b""
for size, data in zip(sizes, images):
    edge = 0 if size >= 256 else size
    directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
    offset += len(data)

windows = "../windows/tumblevale.ico"
with open(windows, "wb") as ico:
    ico.write(header + directory + b"".join(images))
PYTHON

echo "rendered: ${sizes[*]/%/ px} and ../windows/tumblevale.ico"
