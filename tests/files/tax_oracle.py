#!/usr/bin/python3
"""Reference taxes of single amounts, computed with Python's decimal from the register's rules.

Usage: tax_oracle.py CASES_FILE

Each line of CASES_FILE is one tax and one amount, fields separated by blanks:
    status rate limit steps repeat combined amount
status   the tax's status word (decimal): bit 0 add-on, 1 break-point, 8 combined, 9 exempt,
         11 included by factor
rate     hundredths of a percent (1900 = 19.00 %)
limit    smallest currency units, 0 none
steps    the first step table, widths separated by commas, or "-" for none
repeat   the repeating step table, likewise
combined the sum of the rates of the other combined included taxes (a combined tax's amount
         is first made net by all combined rates)
amount   the amount in the smallest unit, optionally negative
Prints one line per case: the tax in the smallest unit. No cash rounding is applied.

Rules:
- no rate and no break-point, a zero amount or an exempt tax: 0;
- a rate tax that is add-on: 0 when the amount's magnitude is not above the limit;
- a break-point tax up to its limit (or without one): the steps of the first table are summed
  until the sum reaches the amount, the count being the index of that step, or the table
  ends (at its length or a 0 step), the count being the steps taken; then the repeating table
  is cycled from its first entry (back to it at its end or a 0 entry; a first entry of 0 ends
  the walk), every step whose running sum stays below the amount adding 1; the tax is the
  count with the amount's sign;
- otherwise by the rate r = rate / 10000: add-on and combined amount x r; included
  amount - amount / (1 + r); by factor amount x (r / (1 + r) kept to 4 decimals); every
  product and quotient of an amount rounded half away from zero to a whole unit.
The literal walk is used up to a million units of walk; longer walks skip whole cycles of the
repeating table, and for every case short enough both ways are computed and must agree.
"""
import sys
from decimal import ROUND_HALF_UP, Decimal

ADD_ON, BREAK_POINT, COMBINED, EXEMPT, BY_FACTOR = 0x1, 0x2, 0x100, 0x200, 0x800
LITERAL_LIMIT = 10**6


def whole(x):
    return x.quantize(Decimal(1), rounding=ROUND_HALF_UP)


def table(text):
    return [] if text == "-" else [int(w) for w in text.split(",")]


def first_table(steps, a):
    """(count, sum, reached) after the first table."""
    total = 0
    for k, width in enumerate(steps):
        if width == 0:
            return k, total, False
        total += width
        if total >= a:
            return k, total, True
    return len(steps), total, False


def cycle_of(repeat):
    cycle = []
    for width in repeat:
        if width == 0:
            break
        cycle.append(width)
    return cycle


def walk_literal(steps, repeat, a):
    count, total, reached = first_table(steps, a)
    if reached or not repeat or repeat[0] == 0:
        return count
    i = 0
    while True:
        if i >= len(repeat) or repeat[i] == 0:
            i = 0
        total += repeat[i]
        i += 1
        if total >= a:
            return count
        count += 1


def walk_cycles(steps, repeat, a):
    count, total, reached = first_table(steps, a)
    cycle = cycle_of(repeat)
    if reached or not cycle:
        return count
    whole_cycles, _ = divmod(a - total - 1, sum(cycle))
    count += whole_cycles * len(cycle)
    total += whole_cycles * sum(cycle)
    for width in cycle:
        total += width
        if total >= a:
            break
        count += 1
    return count


def walk(steps, repeat, a):
    fast = walk_cycles(steps, repeat, a)
    if a <= LITERAL_LIMIT:
        literal = walk_literal(steps, repeat, a)
        if literal != fast:
            sys.exit("the two walks disagree for %d: %d and %d" % (a, literal, fast))
    return fast


def get_tax(status, rate, limit, steps, repeat, amount):
    if (rate == 0 and not status & BREAK_POINT) or amount == 0 or status & EXEMPT:
        return Decimal(0)
    magnitude = abs(amount)
    if not status & BREAK_POINT:
        if status & ADD_ON and magnitude <= limit:
            return Decimal(0)
    elif limit == 0 or magnitude <= limit:
        count = walk(steps, repeat, int(magnitude))
        return Decimal(-count if amount < 0 else count)
    r = Decimal(rate) / 10000
    if status & (ADD_ON | COMBINED):
        return whole(amount * r)
    if not status & BY_FACTOR:
        return amount - whole(amount / (1 + r))
    factor = (r / (1 + r)).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP)
    return whole(amount * factor)


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            if not line.strip():
                continue
            status, rate, limit, steps, repeat, combined, amount = line.split()
            status, rate, limit = int(status), int(rate), int(limit)
            amount = Decimal(int(amount))
            if status & COMBINED and not status & (ADD_ON | EXEMPT):
                amount = whole(amount / (1 + Decimal(rate + int(combined)) / 10000))
            print(get_tax(status, rate, limit, table(steps), table(repeat), amount))


main()
