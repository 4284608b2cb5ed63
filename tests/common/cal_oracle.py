#!/usr/bin/python3
"""Reference for the touch calibration matrix, computed with Python's exact integers.

Arguments: groups of twelve integers, one group a case:
    xd0 yd0 xd1 yd1 xd2 yd2 xs0 ys0 xs1 ys1 xs2 ys2
(the three display points, then the three raw points). Prints one line a case:
    An Bn Cn Dn En Fn Divider
each value the formula's exact result taken modulo 2**32 as a signed 32-bit number, which is
what sums and products that wrap in 32 bits give. With --record first, each line is instead
the 36-byte calibration record of that matrix in hexadecimal: "JC", version 1, a zero byte,
the seven values little-endian, and the sum modulo 2**32 of the first three bytes and the
seven values. Needs only the standard library.
"""
import struct
import sys


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def row(d, xs, ys):
    a = (d[0] - d[2]) * (ys[1] - ys[2]) - (d[1] - d[2]) * (ys[0] - ys[2])
    b = (xs[0] - xs[2]) * (d[1] - d[2]) - (d[0] - d[2]) * (xs[1] - xs[2])
    c = (ys[0] * (xs[2] * d[1] - xs[1] * d[2]) + ys[1] * (xs[0] * d[2] - xs[2] * d[0]) +
         ys[2] * (xs[1] * d[0] - xs[0] * d[1]))
    return a, b, c


def record(values):
    head = b"JC\x01\x00"
    body = struct.pack("<7i", *values)
    total = (head[0] + head[1] + head[2] + sum(v & 0xFFFFFFFF for v in values)) & 0xFFFFFFFF
    return (head + body + struct.pack("<I", total)).hex()


as_record = len(sys.argv) > 1 and sys.argv[1] == "--record"
args = [int(a) for a in sys.argv[2 if as_record else 1:]]
for i in range(0, len(args), 12):
    v = args[i:i + 12]
    xd, yd = v[0:6:2], v[1:6:2]
    xs, ys = v[6:12:2], v[7:12:2]
    div = (xs[0] - xs[2]) * (ys[1] - ys[2]) - (xs[1] - xs[2]) * (ys[0] - ys[2])
    values = [s32(x) for x in row(xd, xs, ys) + row(yd, xs, ys) + (div,)]
    print(record(values) if as_record else " ".join(str(x) for x in values))
