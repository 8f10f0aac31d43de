# Reads a Trakt import file as strictly as its documented columns allow and
# prints its rows as a JSON array of objects. Argument: the file.
#
# The file is UTF-8 without a byte-order mark, read by Python's csv module
# (RFC 4180, strict). The header names documented columns only, each once,
# an ID column and type among them; every row has as many fields as the
# header and names its item by an ID. Values: imdb_id "tt" and at least 7
# digits, tmdb_id digits, type movie, watched_at an ISO 8601 time in UTC
# ("2005-03-14T12:00:00Z"), rating a whole 1 to 10; any but type may be empty.
# Exits 1 with a message at the first violation.
import csv
import datetime
import json
import re
import sys

DOCUMENTED = {"imdb_id", "tmdb_id", "tvdb_id", "trakt_id", "type", "watched_at",
              "watchlisted_at", "collected_at", "rating", "rated_at"}
IDS = ["imdb_id", "tmdb_id", "tvdb_id", "trakt_id"]
PATTERNS = {
    "imdb_id": re.compile(r"tt[0-9]{7,}"),
    "tmdb_id": re.compile(r"[0-9]+"),
    "type": re.compile(r"movie"),
    "watched_at": re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"),
    "rating": re.compile(r"[1-9]|10"),
}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main():
    with open(sys.argv[1], "rb") as file:
        data = file.read()
    if data.startswith(b"\xef\xbb\xbf"):
        fail("a byte-order mark")
    text = data.decode("utf-8", errors="strict")
    records = list(csv.reader(text.splitlines(keepends=True), strict=True))
    if not records:
        fail("no header")
    header = records[0]
    if len(set(header)) != len(header) or not set(header) <= DOCUMENTED:
        fail(f"header {header}")
    if "type" not in header or not set(IDS) & set(header):
        fail(f"header {header}: no type or no ID column")
    rows = []
    for number, record in enumerate(records[1:], 2):
        if len(record) != len(header):
            fail(f"row {number}: {len(record)} fields")
        row = dict(zip(header, record))
        for name, pattern in PATTERNS.items():
            value = row.get(name, "")
            if (value or name == "type") and not pattern.fullmatch(value):
                fail(f"row {number}: {name} {value!r}")
        if row.get("watched_at"):
            datetime.datetime.strptime(row["watched_at"], "%Y-%m-%dT%H:%M:%SZ")
        if not any(row.get(name) for name in IDS):
            fail(f"row {number}: no ID")
        rows.append(row)
    json.dump(rows, sys.stdout)


if __name__ == "__main__":
    main()
