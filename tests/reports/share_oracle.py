#!/usr/bin/python3
"""Shares of a report section's amounts, computed with Python's decimal.

Usage: share_oracle.py AMOUNT...

The amounts are the records' amounts in the smallest currency unit. Prints, one line each,
every record's share of their sum as the register shows it: the quotient worked to 4 decimals
(rounded half away from zero) and shown as a percentage with 2 decimals.
"""
import sys
from decimal import Decimal, ROUND_HALF_UP

amounts = [Decimal(a) for a in sys.argv[1:]]
total = sum(amounts)
for a in amounts:
    share = (a / total).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP) * 100
    print(f"{share:.2f}")
