"""xwd2png.py IN.xwd OUT.png [X Y W H]: converts an xwd dump of a 24-bit TrueColor screen to PNG,
optionally cropped; exit code 3 when the picture is one flat colour (nothing painted yet). The header is big-endian; pixels use the header's byte order, bits per pixel and
masks (24-bit depth is 4 bytes a pixel only when bits_per_pixel says 32)."""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
(header_size, _version, _format, depth, width, height, _xoff, byte_order, _unit, _bit_order, _pad, bpp,
 bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolors) = \
    struct.unpack(">20I", data[:80])
if depth != 24 or bpp not in (24, 32):
    sys.exit(f"xwd2png: depth {depth}, {bpp} bits per pixel: only 24-bit TrueColor is handled")
step = bpp // 8
pixels = data[header_size + ncolors * 12:]
x, y, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) >= 7 else (0, 0, width, height)
x, y = max(0, x), max(0, y)
w, h = min(w, width - x), min(h, height - y)


def channel(mask):
    """Offset of the byte holding the channel within a pixel."""
    shift = (mask & -mask).bit_length() - 1
    index = shift // 8
    return index if byte_order == 0 else step - 1 - index


r, g, b = channel(red_mask), channel(green_mask), channel(blue_mask)
raw = bytearray()
for row in range(y, y + h):
    line = pixels[row * bytes_per_line + x * step:row * bytes_per_line + (x + w) * step]
    out = bytearray(w * 3)
    out[0::3], out[1::3], out[2::3] = line[r::step], line[g::step], line[b::step]
    raw += b"\0" + out


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(sys.argv[2], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))

if raw[1:4] * w == raw[1:1 + 3 * w] and raw.count(raw[:1 + 3 * w]) == h:
    sys.exit(3)
