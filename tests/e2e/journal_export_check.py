#!/usr/bin/python3
"""Reads a tax-audit export file as a CSV reader does (delimiter ';', UTF-8) and writes each
row's fields on one line, separated by the unit separator (0x1F), for the test to check."""
import csv
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, delimiter=";"):
        sys.stdout.write("\x1f".join(row) + "\n")
