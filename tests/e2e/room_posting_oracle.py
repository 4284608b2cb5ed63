#!/usr/bin/python3
"""The posting a register sends to the hotel server for a sale charged to a room, rendered
from the sale itself and compared with what the server received.

Usage: room_posting_oracle.py SALE_JSON POSTED_LINE

SALE_JSON describes the sale and the register: "register_id", "room", "decimal_mark", the
taxes programmed ("taxes": rate in hundredths of a percent, "add_on"), the count of special
itemizers ("itemizers"), the items ("items": price as printed, whole quantity, the numbers
of the taxes and special itemizers their department carries), "clerk", "salesperson", "receipt" (the number the
receipt printed), "date" (YYMMDD) and "time" (hhmmss) the receipt ended with.

The posting: "J;P;", the register id, the room, the sale's total (the items and the added-on
taxes, each tax taken on all the items that carry it, rounded half up), the count of items,
the date and the time (YYMMDD, hhmmss: when the sale began, at most two minutes before the
receipt's end, which may be the day before),
the receipt number,
the clerk, the salesperson, the taxable amount of taxes 1-8 (what the items carrying it come
to; an empty field for a tax beyond those programmed), what the items of special itemizers 1-8 come to
(empty beyond their count), all separated by ";". Amounts with two decimals after the
register's decimal mark, no thousands separator, numbers without leading zeros.

Prints one line per field that differs and exits 1, else prints "ok" and exits 0.
"""

import datetime
import json
import sys
from decimal import ROUND_HALF_UP, Decimal

CENT = Decimal("0.01")
FIELDS = 8


def money(text):
    return Decimal(text.replace(",", "."))


def render(sale):
    """The posting's fields, the time field the receipt's end."""
    mark = sale["decimal_mark"]

    def amount(value):
        return f"{value.quantize(CENT):.2f}".replace(".", mark)

    taxes = sale["taxes"]
    taxable = [Decimal(0)] * len(taxes)
    itemized = [Decimal(0)] * FIELDS
    items = Decimal(0)
    count = 0
    for item in sale["items"]:
        line = money(item["price"]) * item["qty"]
        items += line
        count += item["qty"]
        for n in item["taxes"]:
            taxable[n - 1] += line
        for n in item.get("itemizers", []):
            itemized[n - 1] += line
    add_on = sum((
        (taxable[i] * Decimal(t["rate"]) / Decimal(10000)).quantize(CENT, ROUND_HALF_UP)
        for i, t in enumerate(taxes) if t["add_on"]), Decimal(0))
    fields = ["J", "P", sale["register_id"].lstrip(), str(sale["room"]), amount(items + add_on),
              str(count), sale["date"], sale["time"], str(sale["receipt"]), str(sale["clerk"]),
              str(sale["salesperson"])]
    fields += [amount(taxable[i]) if i < len(taxes) else "" for i in range(FIELDS)]
    fields += [amount(itemized[i]) if i < sale["itemizers"] else "" for i in range(FIELDS)]
    return fields


NAMES = ["J", "P", "register id", "room", "total", "item count", "date", "time", "receipt",
         "clerk", "salesperson"] + [f"taxable {n}" for n in range(1, FIELDS + 1)] + \
    [f"itemizer {n}" for n in range(1, FIELDS + 1)]


SALE_SECONDS = 120
DATE, TIME = NAMES.index("date"), NAMES.index("time")


def moment(date, time):
    """The moment of a YYMMDD date and an hhmmss time, None when they are none."""
    try:
        return datetime.datetime.strptime(date + time, "%y%m%d%H%M%S")
    except ValueError:
        return None


def compare(expected, posted):
    faults = []
    if len(posted) != len(expected):
        faults.append(f"{len(posted)} fields, expected {len(expected)}")
    for name, want, got in zip(NAMES, expected, posted):
        if name not in ("date", "time") and got != want:
            faults.append(f"{name} {got!r}, expected {want!r}")
    if len(posted) > TIME:
        end = moment(expected[DATE], expected[TIME])
        began = moment(posted[DATE], posted[TIME])
        if not all(len(f) == 6 and f.isdigit() for f in posted[DATE:TIME + 1]) or None in (began, end) \
                or not 0 <= (end - began).total_seconds() <= SALE_SECONDS:
            faults.append(f"date and time {posted[DATE]!r} {posted[TIME]!r}, expected up to "
                          f"{SALE_SECONDS} s before {expected[DATE]} {expected[TIME]}")
    return faults


def main():
    with open(sys.argv[1]) as f:
        sale = json.load(f)
    faults = compare(render(sale), sys.argv[2].split(";"))
    for text in faults:
        print(text)
    if faults:
        print("expected: " + ";".join(render(sale)))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
