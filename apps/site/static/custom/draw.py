#!/usr/bin/env python3
"""Draws the two small images the library's form fragments name, from the pixel
pictures below, as GIF files beside this script:

    padlock.gif      the marker of a read-only field ("../custom/padlock.gif")
    tickbox_on.gif   the ticked main-address box ("../custom/tickbox_on.gif")

Run it after changing a picture: `python3 apps/site/static/custom/draw.py`. The site's
tests draw them again and check the files here are what the pictures say.
Standard library only; one character per pixel, "." transparent."""

import os
import sys

PALETTE = {".": (255, 255, 255), "#": (31, 58, 95), "o": (240, 180, 41), "w": (255, 255, 255), "v": (46, 125, 50)}

PADLOCK = """
................
.....######.....
....##....##....
....#......#....
....#......#....
....#......#....
..############..
..#oooooooooo#..
..#oooo##oooo#..
..#oooo##oooo#..
..#ooooo#oooo#..
..#ooooo#oooo#..
..#oooooooooo#..
..#oooooooooo#..
..############..
................
"""

TICKBOX_ON = """
................
.##############.
.#wwwwwwwwwwww#.
.#wwwwwwwwwwvw#.
.#wwwwwwwwwvvw#.
.#wwwwwwwwvvww#.
.#wvwwwwwvvwww#.
.#wvvwwwvvwwww#.
.#wwvvwvvwwwww#.
.#wwwvvvwwwwww#.
.#wwwwvwwwwwww#.
.#wwwwwwwwwwww#.
.#wwwwwwwwwwww#.
.#wwwwwwwwwwww#.
.##############.
................
"""

IMAGES = {"padlock.gif": PADLOCK, "tickbox_on.gif": TICKBOX_ON}


def lzw(pixels, min_size):
    """The GIF flavour of LZW: variable-width codes, packed least significant bit first."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    fresh = lambda: {(i,): i for i in range(clear)}  # noqa: E731
    table, next_code, size = fresh(), end + 1, min_size + 1
    codes = [(clear, size)]
    word = ()
    for p in pixels:
        if word + (p,) in table:
            word += (p,)
            continue
        codes.append((table[word], size))
        if next_code == 4096:
            codes.append((clear, size))
            table, next_code, size = fresh(), end + 1, min_size + 1
        else:
            table[word + (p,)] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        word = (p,)
    codes.append((table[word], size))
    codes.append((end, size))
    out, bits, count = bytearray(), 0, 0
    for code, width in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 255)
    return bytes(out)


def gif(picture):
    rows = [r for r in picture.strip().splitlines()]
    width, height = len(rows[0]), len(rows)
    symbols = ["."] + sorted({c for r in rows for c in r} - {"."})
    colours = 4 if len(symbols) <= 4 else 8
    depth = colours.bit_length() - 2  # the table holds 2 ** (depth + 1) colours
    table = b"".join(bytes(PALETTE[s]) for s in symbols) + b"\0\0\0" * (colours - len(symbols))
    pixels = [symbols.index(c) for r in rows for c in r]
    data = lzw(pixels, max(2, depth + 1))
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return (b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little") + bytes([0x80 | depth, 0, 0]) +
            table +
            b"\x21\xf9\x04\x01\x00\x00\x00\x00" +  # index 0 ("." ) is transparent
            b"\x2c\0\0\0\0" + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0" +
            bytes([max(2, depth + 1)]) + blocks + b"\0" + b"\x3b")


def main(folder):
    for name, picture in IMAGES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(gif(picture))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
