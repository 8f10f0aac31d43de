# Reads Letterboxd import files as strictly as the documented layout allows
# and prints their rows, in order, as a JSON array of objects. Arguments: the
# files, the parts of one export in order.
#
# Each file is UTF-8 without a byte-order mark, at most 1,000,000 bytes,
# comma-separated, every field quoted (the header's names aside), a quote or
# a backslash inside a value escaped by a backslash before it, CR LF line
# ends; every part has the same header. Each is read twice, by this strict
# reader and by Python's csv module as the importer reads (escapechar "\",
# no doubled quotes), and the two must agree. The header names only
# documented columns, each once; every row has as many fields as the header;
# a row names its film by a title or an ID.
# Values: Year four digits, Rating10 a whole 1 to 10, imdbID "tt" and at
# least 7 digits, tmdbID digits, WatchedDate a real day as YYYY-MM-DD; any may
# be empty. Exits 1 with a message at the first violation.
import csv
import datetime
import io
import json
import re
import sys

DOCUMENTED = {"LetterboxdURI", "tmdbID", "imdbID", "Title", "Year", "Directors",
              "WatchedDate", "Rating", "Rating10", "Tags", "Review", "Rewatch"}
PATTERNS = {
    "Year": re.compile(r"[0-9]{4}"),
    "Rating10": re.compile(r"[1-9]|10"),
    "imdbID": re.compile(r"tt[0-9]{7,}"),
    "tmdbID": re.compile(r"[0-9]+"),
    "WatchedDate": re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}"),
}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def quoted_records(text):
    """The records of `text`, each field quoted, each record ended by CR LF."""
    records, at = [], 0
    while at < len(text):
        record = []
        while True:
            if text[at:at + 1] != '"':
                fail(f"an unquoted field at character {at}")
            value, at = [], at + 1
            while True:
                end = min((i for i in (text.find('"', at), text.find("\\", at)) if i >= 0),
                          default=-1)
                if end < 0:
                    fail("a quote never closed")
                value.append(text[at:end])
                if text[end] == "\\":
                    if text[end + 1:end + 2] not in ('"', "\\"):
                        fail(f"a backslash before {text[end + 1:end + 2]!r} at character {end}")
                    value.append(text[end + 1])
                    at = end + 2
                else:
                    at = end + 1
                    break
            record.append("".join(value))
            if text[at:at + 1] == ",":
                at += 1
            elif text[at:at + 2] == "\r\n":
                at += 2
                break
            else:
                fail(f"no comma or CR LF after a field at character {at}")
        records.append(record)
    return records


LIMIT = 1_000_000


def read_part(path, header_seen):
    with open(path, "rb") as file:
        data = file.read()
    if len(data) > LIMIT:
        fail(f"{path}: {len(data)} bytes")
    if data.startswith(b"\xef\xbb\xbf"):
        fail("a byte-order mark")
    text = data.decode("utf-8", errors="strict")
    header_end = text.find("\r\n")
    if header_end < 0:
        fail("no header")
    header = text[:header_end].split(",")
    if len(set(header)) != len(header) or not set(header) <= DOCUMENTED:
        fail(f"header {header}")
    if header_seen is not None and header != header_seen:
        fail(f"{path}: header {header}, not {header_seen}")
    records = quoted_records(text[header_end + 2:])
    importer = list(csv.reader(io.StringIO(text, newline=""), escapechar="\\",
                               doublequote=False, strict=True))
    if importer != [header] + records:
        fail(f"{path}: read otherwise by a reader with backslash escapes")
    return header, records


def main():
    header, rows, number = None, [], 1
    for path in sys.argv[1:]:
        header, records = read_part(path, header)
        for record in records:
            number += 1
            if len(record) != len(header):
                fail(f"row {number}: {len(record)} fields")
            row = dict(zip(header, record))
            for name, pattern in PATTERNS.items():
                value = row.get(name, "")
                if value and not pattern.fullmatch(value):
                    fail(f"row {number}: {name} {value!r}")
            if row.get("WatchedDate"):
                datetime.date.fromisoformat(row["WatchedDate"])
            if not (row.get("Title") or row.get("imdbID") or row.get("tmdbID")):
                fail(f"row {number}: no title and no ID")
            rows.append(row)
    json.dump(rows, sys.stdout)


if __name__ == "__main__":
    main()
