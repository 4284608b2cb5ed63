#!/usr/bin/python3
"""Reference quantities of the multiply key, computed with Python's decimal.

Usage: multiply_oracle.py CASE...

Each CASE is "o:f1,f2,..." with o 1 when five quantity decimals are allowed (else 0) and
the factors as typed ("1.2345"). Prints one line per case: the quantity as the register
stores it (digits and exactly its decimals) and the number of factors taken; a factor after
the third is refused and leaves both as they were.

The rules: the first factor is the quantity, rounded half up to 3 decimals when it has 4
or more (with five decimals allowed: to 5 when it has more than 5); each further factor
multiplies it, the exact product kept when it has at most 3 (5) decimals, with its trailing
zero decimals dropped, else rounded half up to 3 (5).
"""
import sys
from decimal import ROUND_DOWN, ROUND_HALF_UP, Context, Decimal

EXACT = Context(prec=200, rounding=ROUND_DOWN)


def places(d):
    return max(0, -d.as_tuple().exponent)


def quant(d, n):
    return d.quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP, context=EXACT)


def show(d):
    return format(d, "f")


def run(case):
    option, factors = case.split(":")
    limit = 5 if option == "1" else 3
    qty, count = None, 0
    for text in factors.split(","):
        if count == 3:
            break
        f = Decimal(text)
        if count == 0:
            if (option == "1" and places(f) > 5) or (option != "1" and places(f) > 3):
                f = quant(f, limit)
            qty = f
        else:
            p = EXACT.multiply(qty, f)
            r = p.normalize(EXACT)
            if places(r) > limit:
                r = quant(p, limit)
            qty = r if places(r) > 0 else Decimal(int(r))
        count += 1
    return f"{show(qty)} {count}"


for arg in sys.argv[1:]:
    print(run(arg))
