#!/usr/bin/python3
"""The internet checksum of RFC 1071, as an independent reference.

Usage: checksum_oracle.py HEX...

For each argument (the bytes in hexadecimal; "-" for none) prints the checksum as four
hexadecimal digits: the ones' complement of the ones' complement sum of the 16-bit words
in network order (first byte high), an odd last byte padded with a zero byte.
"""
import sys


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = 0
    for i in range(0, len(data), 2):
        total += data[i] << 8 | data[i + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


for arg in sys.argv[1:]:
    print("%04x" % checksum(bytes.fromhex("" if arg == "-" else arg)))
