#!/usr/bin/python3
"""Reference values for the register's currency conversion and home-currency codes.

Usage:
    currency_oracle.py convert RATE CASE...   CASE is direction,multiply,amount: direction 0
        home to foreign, 1 foreign to home; multiply 1 when home = foreign x rate; amount as
        the register stores it ("15.00" has 2 decimals). Prints one converted amount a line:
        home to foreign divides by the rate (multiplies with multiply 1), foreign to home the
        reverse, rounded half away from zero to the amount's own decimals.
    currency_oracle.py iso LETTERS...          Prints "LETTERS NUMBER" a line from Debian's
        iso-codes table (iso_4217.json), "LETTERS -" for a code it does not hold.
Needs only the standard library (and the iso-codes package for "iso").
"""
import json
import sys
from decimal import ROUND_HALF_UP, Decimal

ISO_4217 = "/usr/share/iso-codes/json/iso_4217.json"


def convert(rate, cases):
    r = Decimal(rate)
    for case in cases:
        direction, multiply, amount = case.split(",")
        a = Decimal(amount)
        divide = (direction == "0") != (multiply == "1")
        value = a / r if divide else a * r
        print(value.quantize(a, ROUND_HALF_UP))


def iso(letters):
    with open(ISO_4217, encoding="utf-8") as f:
        table = {c["alpha_3"]: c["numeric"] for c in json.load(f)["4217"]}
    for code in letters:
        print(code, table.get(code, "-"))


if __name__ == "__main__":
    if sys.argv[1] == "convert":
        convert(sys.argv[2], sys.argv[3:])
    else:
        iso(sys.argv[2:])
