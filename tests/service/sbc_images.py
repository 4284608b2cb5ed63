#!/usr/bin/python3
"""Images of the subcontroller board's flash as the tests write them, made independently of
the program's own CRC code with crcmod: CRC-16/MODBUS, and the board's word-wise CRC-32 as
CRC-32/MPEG-2 over the data with each 4-byte group reversed.

  sbc_images.py prog16 OUT SIZE     program of the 1 MiB board (type '9'), CRC-16 form, its
                                    third 64-KiB block blank; machine number "12345678",
                                    type 0x55, version 0x31
  sbc_images.py prog32 OUT SIZE T   image in the CRC-32 form with type byte T ('G' a program,
                                    'F' a boot block of the smaller board)
  sbc_images.py font OUT            printer font, 32768 bytes ending in its CRC-32
  sbc_images.py logo OUT SIZE       printer logo of the older form ("-" at 1, blank at 14, 0
                                    at 15) whose last four bytes are no CRC
  sbc_images.py header16 FILE       exit 0 when FILE starts with a CRC-16 header that holds
  sbc_images.py header32 FILE       exit 0 when FILE starts with a CRC-32 header that holds
"""
import random
import struct
import sys

import crcmod.predefined

crc16 = crcmod.predefined.mkCrcFun("modbus")
mpeg2 = crcmod.predefined.mkCrcFun("crc-32-mpeg")


def crc32_words(data):
    """The board's CRC-32: len // 4 little-endian words, a tail of 1-3 bytes not covered."""
    n = len(data) // 4 * 4
    swapped = bytearray(n)
    for i in range(0, n, 4):
        swapped[i : i + 4] = data[i : i + 4][::-1]
    return mpeg2(bytes(swapped))


def body(size, seed):
    rnd = random.Random(seed)
    return bytearray(rnd.getrandbits(8) for _ in range(size))


def header_fields(img, type_byte):
    img[0x700] = type_byte
    img[0x701] = 0
    img[0x702] = 0x55  # machine type
    img[0x70E] = 0x31  # version
    img[0x770:0x778] = b"12345678"


def prog16(size):
    img = body(size, 16)
    img[0x700:0x800] = bytes(0x100)
    header_fields(img, ord("9"))
    blocks = (size + 0xFFFF) // 0x10000
    for b in range(16):
        entry = 0x780 + 4 * b
        if b >= blocks or b == 2:
            img[entry : entry + 4] = b"\xff\xff\xff\xff"
            if b == 2:
                img[0x20000 : min(0x30000, size)] = b"\xff" * (min(0x30000, size) - 0x20000)
            continue
        start = 0x800 if b == 0 else b * 0x10000
        end = min((b + 1) * 0x10000, size)
        length = end - start
        img[entry : entry + 4] = struct.pack("<HH", length & 0xFFFF, crc16(bytes(img[start:end])))
    img[0x77C:0x77E] = struct.pack("<H", 1916)
    img[0x77E:0x780] = struct.pack("<H", crc16(bytes(img[0:1916])))
    return img


def prog32(size, type_byte):
    img = body(size, 32)
    img[0x700:0x800] = bytes(0x100)
    header_fields(img, type_byte)
    length = size - 0x800
    img[0x780:0x788] = struct.pack("<II", length, crc32_words(bytes(img[0x800:size])))
    img[0x778:0x77C] = struct.pack("<I", 1912)
    img[0x77C:0x780] = struct.pack("<I", crc32_words(bytes(img[0:1912])))
    return img


def font():
    img = body(32768, 5)
    img[-4:] = struct.pack("<I", crc32_words(bytes(img[:-4])))
    return img


def logo(size):
    img = body(size, 4)
    img[-4:] = b"\x01\x02\x03\x04"
    img[1] = ord("-")
    img[14] = ord(" ")
    img[15] = 0
    return img


def main(argv):
    what = argv[1]
    if what in ("header16", "header32"):
        data = open(argv[2], "rb").read()
        if what == "header16":
            good = struct.unpack_from("<H", data, 0x77E)[0] == crc16(data[0:1916])
        else:
            good = struct.unpack_from("<I", data, 0x77C)[0] == crc32_words(data[0:1912])
        return 0 if good else 1
    if what == "prog16":
        img = prog16(int(argv[3], 0))
    elif what == "prog32":
        img = prog32(int(argv[3], 0), ord(argv[4]))
    elif what == "font":
        img = font()
    elif what == "logo":
        img = logo(int(argv[3], 0))
    else:
        return 2
    with open(argv[2], "wb") as out:
        out.write(img)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
