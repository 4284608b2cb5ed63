#!/usr/bin/python3
"""Reference results for the register's Bcd arithmetic, computed with Python's decimal.

Usage: bcd_oracle.py SEED COUNT

Prints COUNT random cases of each kind, one per line, fields separated by blanks:
    op n a b expected
a and b are numbers as the register stores them: an optional "-", the digits and, after
a ".", exactly the number's decimals ("1.50" has 2 decimals); "_" marks an unused field.
    add, sub   a + b, a - b; expected: the exact result with its trailing zero decimals
               dropped
    cmp        expected: -1, 0 or 1
    mul n      a x b; expected: the exact product with trailing zero decimals dropped when
               it has at most n decimals, else rounded half up to exactly n decimals
    div n      a / b rounded half up to n decimals; expected: that value with trailing zero
               decimals dropped (the register may keep zeros); b = 0 gives 0
    round n    a to exactly n decimals, half up
    cash n     cash rounding mode n of the last two digits of a's magnitude (kind 2)
    asci n     a as text with format flags n (0, 1 or 3); expected: the text
Every operand and result fits the register's 16 digits. Needs only the standard library.
"""
import random
import sys
from decimal import (ROUND_DOWN, ROUND_HALF_UP, ROUND_UP, Context, Decimal,
                     localcontext)

LIMIT = 10**16
EXACT = Context(prec=200, rounding=ROUND_DOWN)


def number(rng, max_digits, max_dec, negative=True):
    """A random (negative, magnitude, decimals) with up to max_digits digits."""
    digits = rng.randint(1, max_digits)
    mag = rng.randrange(10 ** (digits - 1), 10**digits) if digits > 1 else rng.randrange(10)
    if rng.random() < 0.2:  # trailing zeros matter for normalisation
        zeros = rng.randint(1, 3)
        mag = (mag * 10**zeros) % LIMIT
    dec = rng.randint(0, max_dec)
    neg = negative and mag != 0 and rng.random() < 0.5
    return neg, mag, dec


def text(num):
    neg, mag, dec = num
    s = str(mag).rjust(dec + 1, "0")
    if dec:
        s = s[:-dec] + "." + s[-dec:]
    return ("-" if neg and mag else "") + s


def dec_of(num):
    neg, mag, dec = num
    return Decimal((1 if neg else 0, tuple(int(c) for c in str(mag)), -dec))


def show(d):
    """The exact text of a Decimal, zero without sign."""
    s = format(d, "f")
    return s[1:] if s.startswith("-") and d == 0 else s


def normal(d):
    return show(d.normalize(EXACT))


def fits(d):
    return abs(d.scaleb(-d.as_tuple().exponent)) < LIMIT if d else True


def quant(d, n, rounding=ROUND_HALF_UP):
    return d.quantize(Decimal(1).scaleb(-n), rounding=rounding, context=EXACT)


def aligned_fit(a, b):
    top = max(a[2], b[2])
    return a[1] * 10 ** (top - a[2]) < LIMIT and b[1] * 10 ** (top - b[2]) < LIMIT


def case_add(rng, op):
    while True:
        a, b = number(rng, 16, 9), number(rng, 16, 9)
        if not aligned_fit(a, b):
            continue
        r = dec_of(a) + dec_of(b) if op == "add" else dec_of(a) - dec_of(b)
        if abs(r.scaleb(max(a[2], b[2]))) < LIMIT:
            return f"{op} _ {text(a)} {text(b)} {normal(r)}"


def case_cmp(rng):
    while True:
        a = number(rng, 16, 9)
        if rng.random() < 0.3:  # the same value with more decimals, or a near neighbour
            extra = rng.randint(0, 3)
            b = (a[0], a[1] * 10**extra + rng.choice([0, 0, 1, -1]) if a[1] else 1, a[2] + extra)
            b = (b[0] and b[1] != 0, b[1], b[2])
        else:
            b = number(rng, 16, 9)
        if not aligned_fit(a, b) or b[1] < 0:
            continue
        x, y = dec_of(a), dec_of(b)
        return f"cmp _ {text(a)} {text(b)} {(x > y) - (x < y)}"


def case_mul(rng):
    while True:
        a, b = number(rng, 16, 15), number(rng, 16, 15)
        n = rng.randint(0, 15)
        with localcontext(EXACT):
            p = dec_of(a) * dec_of(b)
            r = p.normalize()
            if r.as_tuple().exponent < -n:
                r = quant(p, n)
        if fits(r) and abs(r) < LIMIT:
            return f"mul {n} {text(a)} {text(b)} {show(r)}"


def case_div(rng):
    while True:
        a, b = number(rng, 16, 15), number(rng, 16, 15)
        n = rng.randint(0, 15)
        if rng.random() < 0.01:
            b = (False, 0, b[2])
        if b[1] == 0:
            return f"div {n} {text(a)} {text(b)} 0"
        with localcontext(EXACT):
            r = quant(dec_of(a) / dec_of(b), n)
        if r.scaleb(n).copy_abs() < LIMIT:
            return f"div {n} {text(a)} {text(b)} {normal(r)}"


def case_round(rng):
    while True:
        a = number(rng, 16, 15)
        n = rng.randint(0, 15)
        r = quant(dec_of(a), n)
        if r.scaleb(n).copy_abs() < LIMIT:
            return f"round {n} {text(a)} _ {show(r)}"


# Cash-rounding modes as a step and a rounding of the magnitude to that step.
CASH = {1: (5, ROUND_HALF_UP), 2: (25, ROUND_HALF_UP), 3: (50, ROUND_HALF_UP),
        4: (5, ROUND_UP), 5: (10, ROUND_UP), 6: (10, ROUND_HALF_UP), 7: (5, ROUND_DOWN),
        8: (50, ROUND_HALF_UP), 9: (100, ROUND_HALF_UP), 10: (100, ROUND_DOWN)}


def case_cash(rng):
    while True:
        a = number(rng, 16, 7)
        mode = rng.choice(list(CASH) * 8 + [0, 11, 57, 99])
        if mode in CASH:
            step, rounding = CASH[mode]
            m = int((Decimal(a[1]) / step).quantize(Decimal(1), rounding=rounding)) * step
        else:
            m = a[1]
        if m < LIMIT:
            return f"cash {mode} {text(a)} _ {text((a[0], m, a[2]))}"


def case_asci(rng):
    a = number(rng, 16, 15)
    flags = rng.choice([0, 1, 3])
    s = format(dec_of(a), ",f" if flags else "f")
    if flags == 1:
        s = s.translate(str.maketrans(",.", ".,"))
    return f"asci {flags} {text(a)} _ {s}"


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    makers = [lambda: case_add(rng, "add"), lambda: case_add(rng, "sub"),
              lambda: case_cmp(rng), lambda: case_mul(rng), lambda: case_div(rng),
              lambda: case_round(rng), lambda: case_cash(rng), lambda: case_asci(rng)]
    out = []
    for make in makers:
        out.extend(make() for _ in range(count))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
