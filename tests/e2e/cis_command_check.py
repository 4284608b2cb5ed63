#!/usr/bin/env python3
"""Checks a fiscal service command file against the sale that made it.

usage: cis_command_check.py FILE DEVICE RECEIPT RATE:GROSS [RATE:GROSS ...]

Each RATE:GROSS is an included tax (percent) and the gross amount of the items it taxes
(e.g. 25:100.00). Prints "OK" or the first difference found; exit status 0 or 1.
"""
import re
import sys
from decimal import Decimal, ROUND_HALF_UP


def fail(text):
    print(text)
    sys.exit(1)


def main():
    path, device, receipt = sys.argv[1:4]
    taxes = [tuple(Decimal(x) for x in arg.split(":")) for arg in sys.argv[4:]]
    data = open(path, "rb").read().decode("latin-1")
    if not data.endswith("\r\n"):
        fail("the file does not end with CR LF")
    lines = data[:-2].split("\r\n")
    fields = []
    for line in lines:
        m = re.fullmatch(r"(\d{3})=(.*)", line)
        if not m:
            fail("not a field line: %r" % line)
        fields.append((int(m.group(1)), m.group(2)))
    numbers = [f for f, _ in fields]
    want = [100, 120] + [121 + i for i in range(len(taxes))] + [150, 154, 155, 159]
    if numbers != want:
        fail("fields %s, wanted %s" % (numbers, want))
    value = dict(fields)
    if value[100] != "V1.10":
        fail("version %r" % value[100])
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}", value[120]):
        fail("date %r" % value[120])
    cent = Decimal("0.01")
    total = Decimal(0)
    for i, (rate, gross) in enumerate(taxes):
        parts = value[121 + i].split(";")
        if len(parts) != 3:
            fail("tax line %r" % value[121 + i])
        tax = (gross * rate / (100 + rate)).quantize(cent, rounding=ROUND_HALF_UP)
        net = gross - tax
        wanted = "%s;%s;%s" % (rate.quantize(cent), net.quantize(cent), tax)
        if value[121 + i] != wanted:
            fail("tax line %r, wanted %r" % (value[121 + i], wanted))
        total += gross
    if value[150] != str(total.quantize(cent)):
        fail("total %r, wanted %s" % (value[150], total.quantize(cent)))
    if value[154] != device:
        fail("device %r" % value[154])
    if value[155] != receipt:
        fail("receipt %r" % value[155])
    if not re.fullmatch(r"0.{0,7}", value[159]):
        fail("disk serial %r" % value[159])
    print("OK")


main()
