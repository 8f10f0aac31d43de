# Reads one field of every movie from exports with the client people use for
# each format, and prints the values as a JSON array (one an export) of arrays
# of strings, in file order. Arguments: the field's column name, then for each
# export its format (csv, json, jsonl, html, sqlite, xlsx) and its file.
import csv
import json
import re
import sqlite3
import sys


def read(kind, path, field):
    if kind == "csv":
        # The module refuses a field over 128 KiB unless told otherwise.
        csv.field_size_limit(sys.maxsize)
        with open(path, newline="", encoding="utf-8") as file:
            values = [row[field] for row in csv.DictReader(file, strict=True)]
    elif kind == "json":
        with open(path, encoding="utf-8") as file:
            values = [movie[field] for movie in json.load(file)["movies"]]
    elif kind == "jsonl":
        with open(path, encoding="utf-8") as file:
            values = [json.loads(line)[field] for line in file]
    elif kind == "html":
        with open(path, encoding="utf-8") as file:
            page = file.read()
        # The movies come in batches, each an array that ends in null.
        start_tag = '<script type="application/json" class="krx-movies">'
        values = []
        start = page.find(start_tag)
        while start >= 0:
            start += len(start_tag)
            batch = json.loads(page[start : page.index("</", start)])
            values += [movie[field] for movie in batch[:-1]]
            start = page.find(start_tag, start)
    elif kind == "sqlite":
        database = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        values = [row[0] for row in database.execute(f'SELECT "{field}" FROM movies ORDER BY id')]
    elif kind == "xlsx":
        import openpyxl

        sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
        rows = sheet.iter_rows(values_only=True)
        column = next(rows).index(field)
        # The format's "_xHHHH_" escapes (a CR, for one) undone, as openpyxl does not.
        escape = re.compile("_x([0-9A-Fa-f]{4})_")
        values = [escape.sub(lambda m: chr(int(m.group(1), 16)), row[column]) for row in rows]
    else:
        sys.exit(f"unknown format {kind}")
    return values


field = sys.argv[1]
pairs = sys.argv[2:]
json.dump([read(pairs[i], pairs[i + 1], field) for i in range(0, len(pairs), 2)], sys.stdout)
