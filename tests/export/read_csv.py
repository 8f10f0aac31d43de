# Reads a CSV file with Python's csv module and prints its rows as a JSON
# array of arrays of strings. Arguments: the file, the delimiter.
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8-sig") as file:
    rows = list(csv.reader(file, delimiter=sys.argv[2], strict=True))
json.dump(rows, sys.stdout)
