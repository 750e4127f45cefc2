#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module in strict mode and holds its rows
against the expected ones.

  csv_check.py FILE CODEPAGE EXPECTED

EXPECTED is a UTF-8 file of the expected rows: rows separated by the record
separator (0x1E), the values of a row by the unit separator (0x1F). Every row
of FILE must have as many values as its first row.
"""
import csv
import sys


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    path, codepage, expected_path = argv[1], argv[2], argv[3]
    with open(path, newline="", encoding="cp" + codepage, errors="strict") as f:
        rows = list(csv.reader(f, strict=True))
    with open(expected_path, encoding="utf-8") as f:
        text = f.read()
    expected = [r.split("\x1f") for r in text.split("\x1e")] if text else []
    problems = []
    if rows and any(len(r) != len(rows[0]) for r in rows):
        problems.append("rows of other lengths than the header: %r" % [len(r) for r in rows])
    if rows != expected:
        problems.append("read %r\nwanted %r" % (rows, expected))
    for p in problems:
        print(p)
    print("rows %d" % len(rows))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
