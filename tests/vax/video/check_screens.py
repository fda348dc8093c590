"""Checks a screenshot of the frame buffer test programs pixel by pixel.

    check_screens.py <picture> <file.bmp> [ka410]

The pictures are those that vc_pattern.c and ve_pattern.c pause at; this
file builds each from the same pattern and the same steps.  With "ka410"
the monochrome pictures are those of bressel's frame buffer: 1024 lines,
all of them in the guest's window, ORG in units of 4 lines."""
import struct
import sys

MASK32 = 0xFFFFFFFF


def read_bmp(name):
    data = open(name, "rb").read()
    assert data[:2] == b"BM", "not a BMP file"
    (offset,) = struct.unpack_from("<I", data, 10)
    _, width, height, _, bits, _ = struct.unpack_from("<IiiHHI", data, 14)
    assert bits == 32, f"{bits} bits per pixel"
    rows = []
    for y in range(abs(height)):
        row = height - 1 - y if height > 0 else y   # bottom-up unless negative
        line = bytearray(data[offset + row * width * 4: offset + (row + 1) * width * 4])
        line[3::4] = bytes(width)                     # alpha is not compared
        rows.append(bytes(line))
    return width, abs(height), rows


def pixel(rgb):
    r, g, b = rgb
    return bytes((b, g, r, 0))


# ---------------------------------------------------------------------------
# VC: 1024 by 864, one bit per pixel from 32-bit words, a cursor overlay

def fb_word(line, word):
    return ((line * 0x9E3779B1) ^ (word * 0x85EBCA77) ^ 0x5A5A5A5A) & MASK32


def sprite_a(r):
    return ((0x0F0F << (r & 7)) ^ (r * 0x0101)) & 0xFFFF


def sprite_b(r):
    return (r * 0x1357 + 0x00F0) & 0xFFFF


def vc_picture(step, org_unit=8, lines=2048):
    buffer = [[fb_word(l, w) if l < 1024 else 0 for w in range(32)] for l in range(lines)]
    a = [0x8001] + [sprite_a(r) for r in range(1, 16)]
    b = [sprite_b(r) for r in range(15)] + [0x2222]
    org, cmd, cx, cy = 0, 0x0005, 100, 50
    if step >= 2:
        cmd, cx, cy = 0x0006, 1015, 0
    if step >= 3:
        cmd, cx, cy = 0x0009, 0, 300
        buffer[0][0] = 0xFFFF0000
    if step >= 4:
        cmd = 0x1009
        org = 1
        buffer[8][1] = 0xCAFEBABE
        buffer[0][0] = 0x12345678
    if step >= 5:
        org = 255
    white, black = pixel((255, 255, 255)), pixel((0, 0, 0))
    rows = []
    for i in range(864):
        words = buffer[(org * org_unit + i) & (lines - 1)]
        bits = [(words[x >> 5] >> (x & 31)) & 1 for x in range(1024)]
        r = i - cy
        if not cmd & 0x1000 and 0 <= r < 16:
            for c in range(16):
                if cx + c >= 1024:
                    break
                pa = 1 if cmd & 2 else (a[r] >> c) & 1 if cmd & 1 else 0
                pb = 1 if cmd & 8 else (b[r] >> c) & 1 if cmd & 4 else 0
                bits[cx + c] = (bits[cx + c] and not pb) ^ pa
        rows.append(b"".join(white if v else black for v in bits))
    return 1024, 864, rows


# ---------------------------------------------------------------------------
# VE: 1280 by 1024, bytes of a 2048-line memory through the colour map

W = 1280


def ve_picture(step):
    mem = bytearray(W * 2048)
    for y in range(1024):
        mem[y * W:(y + 1) * W] = bytes((x + 3 * y) & 255 for x in range(W))
    line5 = 5 * W
    mem[line5:line5 + 12] = bytes((0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0xAB, 0, 0xBE))
    for y in range(200, 260):
        mem[y * W + 100:y * W + 300] = bytes([0x37]) * 200
    for y in range(2040, 2048):
        mem[y * W:y * W + 8] = bytes([0x55]) * 8
    for y in range(500, 550):
        for x in range(600, 700):
            mem[y * W + x] = mem[(100 + y - 500) * W + 50 + x - 600] & 0x0F
    for y in range(10):
        for x in range(64):
            d = 300 * W + y * W + x
            mem[d] = (mem[d] & 0x0F) | mem[600 * W + 900 + y * W + x]
    for j in range(64):
        mem[(900 + j // 16) * W + 20 + j % 16] = 0x80 + j
    for y in range(700, 720):
        mem[y * W + 1000:y * W + 1100] = bytes([0x99]) * 100
    org = 2 if step >= 2 else 0
    palette = [pixel((i, 255 - i, (7 * i) & 255)) for i in range(256)]
    rows = []
    for j in range(1024):
        line = (org * 8 + j) % 2048
        rows.append(b"".join(palette[v] for v in mem[line * W:(line + 1) * W]))
    return W, 1024, rows


PICTURES = {f"vc{n}": (lambda n=n: vc_picture(n)) for n in range(1, 6)}
KA410_PICTURES = {f"vc{n}": (lambda n=n: vc_picture(n, 4, 1024)) for n in range(1, 6)}
PICTURES.update({f"ve{n}": (lambda n=n: ve_picture(n)) for n in range(1, 3)})


def main():
    name, file = sys.argv[1], sys.argv[2]
    pictures = KA410_PICTURES if sys.argv[3:] == ["ka410"] else PICTURES
    want_width, want_height, want = pictures[name]()
    width, height, got = read_bmp(file)
    if (width, height) != (want_width, want_height):
        print(f"{name}: picture is {width} by {height}, expected {want_width} by {want_height}")
        return 1
    bad = []
    for y in range(height):
        if got[y] == want[y]:
            continue
        for x in range(width):
            g, e = got[y][4 * x:4 * x + 3], want[y][4 * x:4 * x + 3]
            if g != e:
                bad.append(f"({x},{y}) {tuple(g[::-1])} != {tuple(e[::-1])}")
    if bad:
        print(f"{name}: {len(bad)} pixels differ, first: " + "; ".join(bad[:6]))
        return 1
    print(f"{name}: picture matches")
    return 0


sys.exit(main())
