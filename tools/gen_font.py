#!/usr/bin/env python3
"""Writes src/Engine/Gr/Fnt/FntDefault.cpp: the built-in font, glyphs for characters 33 to 126.

The glyphs are our own stroke design: each character is a few polylines, lines and elliptic arcs in the
18 x 21 pixel cell (y grows downward), drawn with a round pen of PEN_RADIUS pixels. Each pixel's coverage is
sampled on an 8 x 8 grid and snapped to the nearest of the 16 coverage levels of the glyph codes; the glyph is
cut to its ink and coded in the shortest of the three code types.

The font's byte count is fixed (FONT_DEFAULT_BYTES). The codes of the design come out shorter, and the
difference is made up by splitting runs of a level-coded glyph in two: each split costs exactly one byte and
decodes to the same pixels. The script decodes every code again and checks it against the drawing.

Run: python3 tools/gen_font.py [preview.png]   (the optional preview shows every glyph at 4 x scale)
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "src", "Engine", "Gr", "Fnt", "FntDefault.cpp")

CELL_X, CELL_Y = 18, 21
FIRST, LAST = 33, 126
TOTAL_BYTES = 4293
PEN_RADIUS = 0.68
DOT_RADIUS = 0.9
SAMPLES = 8
LEVELS = [0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255]

# Vertical metrics: stroke centres of the cap top, ascender top, x-height, cap middle, baseline, descender.
T, A, XT, M, XM, B, D = 3.5, 2.5, 7.5, 9.5, 11.5, 15.5, 19.5


def arc(cx, cy, rx, ry, a0, a1):
    """Points of an elliptic arc from angle a0 to a1 (degrees, 0 = right, 90 = up, either direction)."""
    steps = max(4, int(abs(a1 - a0) / 12))
    points = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        points.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return points


def ellipse(cx, cy, rx, ry):
    return arc(cx, cy, rx, ry, 0, 360)


def line(*coords):
    return [(coords[i], coords[i + 1]) for i in range(0, len(coords), 2)]


def dot(x, y):
    return ("dot", x, y)


def join(*parts):
    """One polyline of several pieces, in order."""
    points = []
    for part in parts:
        points.extend(part)
    return points


def mirror(strokes, axis):
    return [[(2 * axis - x, y) for x, y in stroke] for stroke in strokes]


S_UPPER = join(arc(4.5, 6.5, 4.0, 3.0, 30, 270), arc(4.5, 12.5, 4.0, 3.0, 90, -150))
S_LOWER = join(arc(3.5, 9.5, 3.0, 2.0, 30, 270), arc(3.5, 13.5, 3.0, 2.0, 90, -150))
BRACE = line(4.5, 1.5, 3.2, 2.0, 2.5, 3.5, 2.5, 8.2, 1.8, 9.5, 0.5, 10.0, 1.8, 10.5, 2.5, 11.8, 2.5, 16.5, 3.2,
             18.0, 4.5, 18.5)
P_BOWL = join(line(0.5, T, 5.0, T), arc(5.0, 6.5, 3.5, 3.0, 90, -90), line(5.0, M, 0.5, M))

GLYPHS = {
    "!": [line(0.5, T, 0.5, 12.0), dot(0.5, 15.0)],
    '"': [line(0.5, T, 0.5, 6.5), line(3.5, T, 3.5, 6.5)],
    "#": [line(3.5, 4.5, 2.0, 14.5), line(7.5, 4.5, 6.0, 14.5), line(0.5, 7.5, 9.0, 7.5),
          line(0.0, 11.5, 8.5, 11.5)],
    "$": [S_UPPER, line(4.5, 1.5, 4.5, 17.5)],
    "%": [ellipse(2.0, 6.0, 1.5, 2.0), ellipse(8.0, 13.0, 1.5, 2.0), line(9.0, T, 1.0, B)],
    "&": [join(line(9.5, B, 2.2, 8.6), arc(3.6, 6.0, 2.2, 2.6, 210, -30), line(5.5, 7.3, 1.5, 11.0),
               arc(3.8, 12.6, 3.1, 2.9, 150, 340), line(6.7, 13.6, 9.0, 10.5))],
    "'": [line(0.5, T, 0.5, 6.5)],
    "(": [arc(5.0, 9.5, 4.5, 8.0, 115, 245)],
    ")": [arc(0.0, 9.5, 4.5, 8.0, 65, -65)],
    "*": [line(3.5, T, 3.5, 9.0), line(0.5, 4.8, 6.5, 7.7), line(6.5, 4.8, 0.5, 7.7)],
    "+": [line(0.5, XM, 8.5, XM), line(4.5, XT, 4.5, B)],
    ",": [dot(1.5, 15.0), line(1.8, 15.5, 0.5, 17.8)],
    "-": [line(0.5, XM, 5.5, XM)],
    ".": [dot(0.5, 15.0)],
    "/": [line(6.5, 2.5, 0.5, 16.5)],
    "0": [ellipse(4.0, M, 3.5, 6.0), line(2.0, 12.5, 6.0, 6.5)],
    "1": [line(1.0, 5.5, 3.5, T, 3.5, B), line(1.0, B, 6.0, B)],
    "2": [join(arc(4.0, 6.8, 3.5, 3.3, 155, -40), line(0.5, B, 7.5, B))],
    "3": [join(arc(4.0, 6.5, 3.5, 3.0, 150, -90), arc(4.0, 12.5, 3.5, 3.0, 90, -150))],
    "4": [line(5.5, B, 5.5, T, 0.5, 12.5, 7.5, 12.5)],
    "5": [join(line(7.0, T, 1.0, T, 0.7, 9.2), arc(4.0, 12.0, 3.5, 3.5, 128, -150))],
    "6": [join(arc(5.0, M, 4.5, 6.0, 60, 180), line(0.5, M, 0.5, 12.0)), ellipse(4.0, 12.0, 3.5, 3.5)],
    "7": [line(0.5, T, 7.5, T, 2.5, B)],
    "8": [ellipse(4.0, 6.5, 3.0, 3.0), ellipse(4.0, 12.5, 3.5, 3.0)],
    "9": [ellipse(4.0, 7.0, 3.5, 3.5), join(line(7.5, 7.0, 7.5, M), arc(3.0, M, 4.5, 6.0, 0, -120))],
    ":": [dot(0.5, 8.5), dot(0.5, 15.0)],
    ";": [dot(1.5, 8.5), dot(1.5, 15.0), line(1.8, 15.5, 0.5, 17.8)],
    "<": [line(7.5, XT, 0.5, XM, 7.5, B)],
    "=": [line(0.5, M, 8.5, M), line(0.5, 13.5, 8.5, 13.5)],
    ">": [line(0.5, XT, 7.5, XM, 0.5, B)],
    "?": [join(arc(3.5, 6.5, 3.5, 3.0, 160, -60), line(3.5, 10.5, 3.5, 12.0)), dot(3.5, 15.0)],
    "@": [arc(6.0, 10.0, 5.5, 6.5, 10, 300), ellipse(5.8, 10.8, 2.2, 2.6),
          join(line(8.0, 8.2, 8.0, 12.5), arc(9.5, 12.5, 1.5, 1.5, 180, 360))],
    "A": [line(0.5, B, 4.5, T, 8.5, B), line(2.0, 11.5, 7.0, 11.5)],
    "B": [line(0.5, T, 0.5, B), join(line(0.5, T, 5.0, T), arc(5.0, 6.5, 2.5, 3.0, 90, -90), line(5.0, M, 0.5, M)),
          join(line(0.5, M, 5.5, M), arc(5.5, 12.5, 3.0, 3.0, 90, -90), line(5.5, B, 0.5, B))],
    "C": [arc(5.0, M, 4.5, 6.0, 45, 315)],
    "D": [line(0.5, T, 0.5, B), join(line(0.5, T, 4.0, T), arc(4.0, M, 4.5, 6.0, 90, -90), line(4.0, B, 0.5, B))],
    "E": [line(8.0, T, 0.5, T, 0.5, B, 8.0, B), line(0.5, M, 6.5, M)],
    "F": [line(8.0, T, 0.5, T, 0.5, B), line(0.5, M, 6.5, M)],
    "G": [arc(5.0, M, 4.5, 6.0, 45, 360), line(5.5, 10.0, 9.5, 10.0)],
    "H": [line(0.5, T, 0.5, B), line(8.5, T, 8.5, B), line(0.5, M, 8.5, M)],
    "I": [line(2.5, T, 2.5, B), line(0.5, T, 4.5, T), line(0.5, B, 4.5, B)],
    "J": [join(line(6.5, T, 6.5, 12.5), arc(3.5, 12.5, 3.0, 3.0, 0, -180))],
    "K": [line(0.5, T, 0.5, B), line(8.5, T, 0.5, 11.5), line(3.5, 9.0, 8.5, B)],
    "L": [line(0.5, T, 0.5, B, 8.0, B)],
    "M": [line(0.5, B, 0.5, T, 5.5, 11.0, 10.5, T, 10.5, B)],
    "N": [line(0.5, B, 0.5, T, 8.5, B, 8.5, T)],
    "O": [ellipse(5.0, M, 4.5, 6.0)],
    "P": [line(0.5, T, 0.5, B), P_BOWL],
    "Q": [ellipse(5.0, M, 4.5, 6.0), line(6.0, 12.5, 9.5, 16.5)],
    "R": [line(0.5, T, 0.5, B), P_BOWL, line(4.5, M, 8.5, B)],
    "S": [S_UPPER],
    "T": [line(0.5, T, 8.5, T), line(4.5, T, 4.5, B)],
    "U": [join(line(0.5, T, 0.5, 11.5), arc(4.5, 11.5, 4.0, 4.0, 180, 360), line(8.5, 11.5, 8.5, T))],
    "V": [line(0.5, T, 4.5, B, 8.5, T)],
    "W": [line(0.5, T, 3.0, B, 5.5, 7.5, 8.0, B, 10.5, T)],
    "X": [line(0.5, T, 8.5, B), line(8.5, T, 0.5, B)],
    "Y": [line(0.5, T, 4.5, M, 8.5, T), line(4.5, M, 4.5, B)],
    "Z": [line(0.5, T, 8.5, T, 0.5, B, 8.5, B)],
    "[": [line(3.5, 1.5, 0.5, 1.5, 0.5, 18.5, 3.5, 18.5)],
    "\\": [line(0.5, 2.5, 6.5, 16.5)],
    "]": [line(0.5, 1.5, 3.5, 1.5, 3.5, 18.5, 0.5, 18.5)],
    "^": [line(0.5, XT, 3.5, 3.0, 6.5, XT)],
    "_": [line(0.0, 18.5, 9.0, 18.5)],
    "`": [line(0.5, 2.5, 2.5, 5.0)],
    "a": [ellipse(4.0, XM, 3.5, 4.0), line(7.5, XT, 7.5, B)],
    "b": [line(0.5, A, 0.5, B), ellipse(4.0, XM, 3.5, 4.0)],
    "c": [arc(4.0, XM, 3.5, 4.0, 45, 315)],
    "d": [ellipse(4.0, XM, 3.5, 4.0), line(7.5, A, 7.5, B)],
    "e": [line(0.5, XM, 7.5, XM), arc(4.0, XM, 3.5, 4.0, 0, 320)],
    "f": [join(line(2.5, B, 2.5, 5.0), arc(5.0, 5.0, 2.5, 2.5, 180, 60)), line(0.5, XT, 5.0, XT)],
    "g": [ellipse(4.0, XM, 3.5, 4.0), join(line(7.5, XT, 7.5, 17.5), arc(4.0, 17.5, 3.5, 2.0, 0, -160))],
    "h": [line(0.5, A, 0.5, B), join(arc(4.0, 10.5, 3.5, 3.0, 180, 0), line(7.5, 10.5, 7.5, B))],
    "i": [line(0.5, XT, 0.5, B), dot(0.5, 4.5)],
    "j": [join(line(3.5, XT, 3.5, 17.5), arc(1.5, 17.5, 2.0, 2.0, 0, -150)), dot(3.5, 4.5)],
    "k": [line(0.5, A, 0.5, B), line(6.5, XT, 0.5, 12.5), line(2.5, 10.8, 7.0, B)],
    "l": [line(0.5, A, 0.5, B)],
    "m": [line(0.5, XT, 0.5, B), join(arc(3.5, 10.5, 3.0, 3.0, 180, 0), line(6.5, 10.5, 6.5, B)),
          join(arc(9.5, 10.5, 3.0, 3.0, 180, 0), line(12.5, 10.5, 12.5, B))],
    "n": [line(0.5, XT, 0.5, B), join(arc(4.0, 10.5, 3.5, 3.0, 180, 0), line(7.5, 10.5, 7.5, B))],
    "o": [ellipse(4.0, XM, 3.5, 4.0)],
    "p": [line(0.5, XT, 0.5, D), ellipse(4.0, XM, 3.5, 4.0)],
    "q": [ellipse(4.0, XM, 3.5, 4.0), line(7.5, XT, 7.5, D)],
    "r": [line(0.5, XT, 0.5, B), arc(4.0, 10.5, 3.5, 3.0, 180, 70)],
    "s": [S_LOWER],
    "t": [line(2.5, 4.5, 2.5, 14.0, 3.5, B, 5.5, B), line(0.5, XT, 5.0, XT)],
    "u": [join(line(0.5, XT, 0.5, 12.5), arc(4.0, 12.5, 3.5, 3.0, 180, 360)), line(7.5, XT, 7.5, B)],
    "v": [line(0.5, XT, 4.0, B, 7.5, XT)],
    "w": [line(0.5, XT, 2.75, B, 5.0, M, 7.25, B, 9.5, XT)],
    "x": [line(0.5, XT, 7.5, B), line(7.5, XT, 0.5, B)],
    "y": [line(0.5, XT, 4.2, 15.0), line(7.5, XT, 2.5, D)],
    "z": [line(0.5, XT, 7.5, XT, 0.5, B, 7.5, B)],
    "{": [BRACE],
    "|": [line(0.5, 1.5, 0.5, 18.5)],
    "}": mirror([BRACE], 2.5),
    "~": [line(0.5, 11.5, 1.5, 10.3, 3.0, 10.3, 5.0, 12.0, 6.5, 12.0, 7.5, 10.8)],
}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    ex, ey = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(ex * ex + ey * ey)


def draw(strokes):
    """Coverage masks (one bit per sample) of a canvas wider than the cell, so that x may start anywhere."""
    masks = {}
    segments = []
    for stroke in strokes:
        if stroke[0] == "dot":
            segments.append((stroke[1], stroke[2], stroke[1], stroke[2], DOT_RADIUS))
        else:
            for (ax, ay), (bx, by) in zip(stroke, stroke[1:]):
                segments.append((ax, ay, bx, by, PEN_RADIUS))
    for ax, ay, bx, by, radius in segments:
        for py in range(int(math.floor(min(ay, by) - radius)), int(math.floor(max(ay, by) + radius)) + 1):
            for px in range(int(math.floor(min(ax, bx) - radius)), int(math.floor(max(ax, bx) + radius)) + 1):
                mask = masks.get((px, py), 0)
                for s in range(SAMPLES * SAMPLES):
                    sx = px + (s % SAMPLES + 0.5) / SAMPLES
                    sy = py + (s // SAMPLES + 0.5) / SAMPLES
                    if segment_distance(sx, sy, ax, ay, bx, by) <= radius:
                        mask |= 1 << s
                masks[(px, py)] = mask
    return masks


def snap(mask):
    value = bin(mask).count("1") * 255 / (SAMPLES * SAMPLES)
    return min(LEVELS, key=lambda level: (abs(level - value), level))


def glyph_bitmap(ch):
    """(top, rows) of the glyph cut to its ink; rows of coverage values."""
    pixels = {key: snap(mask) for key, mask in draw(GLYPHS[ch]).items()}
    inked = [key for key, value in pixels.items() if value]
    x0 = min(x for x, _ in inked)
    x1 = max(x for x, _ in inked)
    y0 = min(y for _, y in inked)
    y1 = max(y for _, y in inked)
    assert 0 <= y0 and y1 < CELL_Y and x1 - x0 < CELL_X, ch
    rows = [[pixels.get((x, y), 0) for x in range(x0, x1 + 1)] for y in range(y0, y1 + 1)]
    return y0, rows


def number_nibbles(n):
    if n < 8:
        return [n]
    if n >> 3 < 15:
        return [8 | (n & 7), n >> 3]
    assert n <= 2047
    return [8 | (n & 7), 15, (n >> 3) & 15, n >> 7]


def run_nibbles(length):
    assert length >= 1
    if length <= 15:
        return [length - 1]
    nibbles = [15]
    rest = length - 16
    while rest >= 15:
        nibbles.append(15)
        rest -= 15
    return nibbles + [rest]


def runs_of(pixels):
    runs = []
    for value in pixels:
        if runs and runs[-1][0] == value:
            runs[-1][1] += 1
        else:
            runs.append([value, 1])
    return runs


def level_spans(pixels):
    """Spans of a level-coded glyph: (level index, run length or None for a single pixel)."""
    spans = []
    for value, length in runs_of(pixels):
        level = LEVELS.index(value)
        if level in (0, 15):
            spans.append((level, length))
        else:
            spans.extend([(level, None)] * length)
    return spans


def encode(top, rows, spans=None):
    """Nibbles of a glyph code: two-level runs when the glyph has no other level, else level spans."""
    pixels = [value for row in rows for value in row]
    nibbles = number_nibbles(top) + number_nibbles(len(rows[0]) - 1) + number_nibbles(len(rows) - 1)
    if spans is None and set(pixels) <= {0, 255}:
        runs = runs_of(pixels)
        nibbles.append(0 if runs[0][0] == 0 else 15)
        for _, length in runs:
            nibbles += run_nibbles(length)
        return nibbles
    nibbles.append(1)
    for level, length in spans if spans is not None else level_spans(pixels):
        nibbles.append(level)
        if length is not None:
            nibbles += run_nibbles(length)
    return nibbles


def pack(nibbles):
    data = bytearray()
    for i in range(0, len(nibbles), 2):
        high = nibbles[i + 1] if i + 1 < len(nibbles) else 0
        data.append(nibbles[i] | high << 4)
    return bytes(data)


def split_one(spans):
    """Splits one run of 2 to 15 pixels in two: two more nibbles, the same pixels. False when none is left."""
    for i, (level, length) in enumerate(spans):
        if length is not None and 2 <= length <= 15:
            first = length // 2
            spans[i:i + 1] = [(level, first), (level, length - first)]
            return True
    return False


def decode(data, offset):
    """Reads one code the way the client does: (top, width, height, pixels, next offset)."""
    state = {"pos": offset, "phase": 0}

    def nibble():
        byte = data[state["pos"]]
        if state["phase"]:
            state["pos"] += 1
            state["phase"] = 0
            return byte >> 4
        state["phase"] = 1
        return byte & 15

    def number():
        a = nibble()
        if a < 8:
            return a
        b = nibble()
        if b < 15:
            return (a & 7) | b << 3
        c = nibble()
        d = nibble()
        return (a & 7) | c << 3 | d << 7

    def run_length():
        n = nibble()
        length = n + 1
        while n == 15:
            n = nibble()
            length += n
        return length

    top = number()
    width = number() + 1
    height = number() + 1
    kind = nibble()
    pixels = []
    value = 255 - LEVELS[kind]
    while len(pixels) < width * height:
        if kind in (0, 15):
            value = 255 - value
            pixels += [value] * run_length()
        else:
            level = nibble()
            pixels += [LEVELS[level]] * (run_length() if level in (0, 15) else 1)
    assert len(pixels) == width * height
    return top, width, height, pixels, state["pos"] + state["phase"]


def build():
    glyphs = []
    for code in range(FIRST, LAST + 1):
        top, rows = glyph_bitmap(chr(code))
        pixels = [value for row in rows for value in row]
        spans = None if set(pixels) <= {0, 255} else level_spans(pixels)
        glyphs.append([top, rows, spans])

    def total():
        return sum(len(pack(encode(top, rows, spans))) for top, rows, spans in glyphs)

    missing = TOTAL_BYTES - total()
    assert missing >= 0, "the design codes to %d bytes, more than %d" % (total(), TOTAL_BYTES)
    # One split per level-coded glyph in turn, so that the slack spreads over the font.
    while missing:
        split = False
        for glyph in glyphs:
            if missing and glyph[2] is not None and split_one(glyph[2]):
                missing -= 1
                split = True
        assert split, "no run left to split"
    assert total() == TOTAL_BYTES, total()

    data = b"".join(pack(encode(top, rows, spans)) for top, rows, spans in glyphs)
    offset = 0
    for top, rows, _ in glyphs:
        got = decode(data, offset)
        assert got[:4] == (top, len(rows[0]), len(rows), [v for row in rows for v in row])
        offset = got[4]
    assert offset == len(data) == TOTAL_BYTES
    return data, glyphs


def write_source(data):
    lines = [
        "// Generated by tools/gen_font.py: the built-in font, glyph codes of characters 33 to 126. Do not edit.",
        '#include "Engine/Gr/Fnt/FntLocal.h"',
        "",
        "const uint8_t IFnt::FontDefaultFont[IFnt::FONT_DEFAULT_BYTES] = {",
    ]
    for i in range(0, len(data), 16):
        lines.append("    " + " ".join("0x%02x," % b for b in data[i:i + 16]))
    lines.append("};")
    with open(OUTPUT, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


def write_preview(path, glyphs):
    """A grey PNG of every glyph at 4 x scale, 16 to a row."""
    scale, columns = 4, 16
    rows_of_cells = (len(glyphs) + columns - 1) // columns
    width, height = columns * CELL_X * scale, rows_of_cells * CELL_Y * scale
    image = [bytearray([40] * width) for _ in range(height)]
    for index, (top, rows, _) in enumerate(glyphs):
        cx, cy = (index % columns) * CELL_X, (index // columns) * CELL_Y
        for y, row in enumerate(rows):
            for x, value in enumerate(row):
                for dy in range(scale):
                    for dx in range(scale):
                        image[(cy + top + y) * scale + dy][(cx + 1 + x) * scale + dx] = max(40, value)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + bytes(row) for row in image)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    data, glyphs = build()
    write_source(data)
    if len(sys.argv) > 1:
        write_preview(sys.argv[1], glyphs)


if __name__ == "__main__":
    main()
