#!/usr/bin/env bash
# SCREENSHOT of a real window under Xvfb: the probe draws a known pattern,
# python3 (no extra modules) reads the BMP file's header and every pixel.
#
#   video_screenshot.sh <video_screenshot_probe>
set -u
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
if ! "$here/with_xvfb.sh" "$probe" picture >out 2>&1; then
    echo "probe failed:"; cat out; exit 1
fi
if [ "$(cat out)" != "Screenshot saved to picture.bmp" ]; then
    echo "unexpected output:"; cat out; exit 1
fi
python3 - picture.bmp <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:2] == b"BM", "not a BMP file"
size, offset = struct.unpack_from("<I4xI", data, 2)
assert size == len(data), f"file size field {size}, file {len(data)}"
header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
assert (width, height, planes, bits) == (40, 30, 1, 32), (width, height, planes, bits)
masks = (0x00FF0000, 0x0000FF00, 0x000000FF)
if compression == 3:   # bit fields: the masks follow the basic header
    assert struct.unpack_from("<III", data, 54) == masks, "colour masks"
else:
    assert compression == 0, f"compression {compression}"
assert len(data) == offset + width * abs(height) * 4, "pixel data size"
def expected(x, y):
    if 10 <= x < 16 and 20 <= y < 24:
        return (255, 255, 255)
    return (x * 6, y * 8, 255 - x - y)
bad = []
for y in range(30):
    row = 29 - y if height > 0 else y   # bottom-up unless the height is negative
    for x in range(40):
        (pixel,) = struct.unpack_from("<I", data, offset + (row * 40 + x) * 4)
        got = ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)
        if got != expected(x, y):
            bad.append(f"({x},{y}) {got} != {expected(x, y)}")
if bad:
    print(f"{len(bad)} pixels differ, first: " + "; ".join(bad[:5]))
    sys.exit(1)
print("picture matches")
PY
