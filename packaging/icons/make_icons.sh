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
