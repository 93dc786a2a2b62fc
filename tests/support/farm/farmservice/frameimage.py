"""The image a rendered frame leaves: a small PNG that shows its job and frame.

Written with zlib and struct alone, so the service needs no imaging package:
a grey picture with two lines of large pixel text, "JOB <number>" and
"FRAME <number>".
"""

import struct
import zlib

WIDTH, HEIGHT = 192, 108
SCALE = 3
BACKGROUND = (40, 44, 52)
INK = (236, 239, 244)

# 5x7 glyphs, one string of five bits per row.
GLYPHS = {
    "0": ("01110", "10001", "10011", "10101", "11001", "10001", "01110"),
    "1": ("00100", "01100", "00100", "00100", "00100", "00100", "01110"),
    "2": ("01110", "10001", "00001", "00010", "00100", "01000", "11111"),
    "3": ("11110", "00001", "00001", "01110", "00001", "00001", "11110"),
    "4": ("00010", "00110", "01010", "10010", "11111", "00010", "00010"),
    "5": ("11111", "10000", "11110", "00001", "00001", "10001", "01110"),
    "6": ("00110", "01000", "10000", "11110", "10001", "10001", "01110"),
    "7": ("11111", "00001", "00010", "00100", "01000", "01000", "01000"),
    "8": ("01110", "10001", "10001", "01110", "10001", "10001", "01110"),
    "9": ("01110", "10001", "10001", "01111", "00001", "00010", "01100"),
    "A": ("01110", "10001", "10001", "11111", "10001", "10001", "10001"),
    "B": ("11110", "10001", "10001", "11110", "10001", "10001", "11110"),
    "E": ("11111", "10000", "10000", "11110", "10000", "10000", "11111"),
    "F": ("11111", "10000", "10000", "11110", "10000", "10000", "10000"),
    "J": ("00111", "00010", "00010", "00010", "00010", "10010", "01100"),
    "M": ("10001", "11011", "10101", "10101", "10001", "10001", "10001"),
    "O": ("01110", "10001", "10001", "10001", "10001", "10001", "01110"),
    "R": ("11110", "10001", "10001", "11110", "10100", "10010", "10001"),
    "-": ("00000", "00000", "00000", "11111", "00000", "00000", "00000"),
    " ": ("00000",) * 7,
}


def _draw(pixels, text, top):
    """Draws text centred at row top; characters without a glyph show as blanks."""
    advance = 6 * SCALE
    left = max(0, (WIDTH - len(text) * advance + SCALE) // 2)
    for index, char in enumerate(text.upper()):
        glyph = GLYPHS.get(char, GLYPHS[" "])
        x0 = left + index * advance
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit != "1":
                    continue
                for dy in range(SCALE):
                    y = top + gy * SCALE + dy
                    if 0 <= y < HEIGHT:
                        line = pixels[y]
                        for dx in range(SCALE):
                            x = x0 + gx * SCALE + dx
                            if 0 <= x < WIDTH:
                                line[x] = True


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def frame_png(job_number, frame_number):
    """The PNG bytes of one frame's image."""
    pixels = [[False] * WIDTH for _ in range(HEIGHT)]
    line_height = 7 * SCALE
    gap = 4 * SCALE
    top = (HEIGHT - 2 * line_height - gap) // 2
    _draw(pixels, "JOB %s" % job_number, top)
    _draw(pixels, "FRAME %s" % frame_number, top + line_height + gap)
    ink, background = bytes(INK), bytes(BACKGROUND)
    raw = bytearray()
    for line in pixels:
        raw.append(0)  # filter type 0: the row as it is
        for lit in line:
            raw += ink if lit else background
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _chunk(b"IEND", b""))
