#!/usr/bin/env python3
"""Python's sqlite3 reads the database krxexport.exe writes, with every movie.

  python_reads_database.py EMULATOR KRXEXPORT_EXE REFERENCE_OUTPUTS

Exports the largest generated catalog with krxexport.exe under the emulator
(wine) and compares the database, table by table and row by row, with the one
the Linux build wrote (REFERENCE_OUTPUTS, from make_reference_outputs.sh). Wine's
exit status is not trusted alone: the database itself must be whole.
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile


def contents(path):
    """The schema and every row of every table, in storage order."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        check = db.execute("PRAGMA integrity_check").fetchall()
        tables = db.execute(
            "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"
        ).fetchall()
        rows = {name: db.execute(f'SELECT * FROM "{name}"').fetchall() for name, _ in tables}
        return check, tables, rows
    finally:
        db.close()


def main():
    emulator, program, references = sys.argv[1:4]
    with open(os.path.join(references, "catalogs"), encoding="ascii") as listing:
        catalogs = [line.split() for line in listing if line.strip()]
    name, _, count = max(catalogs, key=lambda entry: int(entry[2]))
    with tempfile.TemporaryDirectory() as work:
        catalog = os.path.join(work, "catalog.krx")
        shutil.copyfile(os.path.join(references, name, "catalog.krx"), catalog)
        database = os.path.join(work, "x.db")
        run = subprocess.run([emulator, program, "-o", database, catalog],
                             capture_output=True, timeout=240, check=False)
        stderr = run.stderr.decode("utf-8", "replace")
        if run.returncode != 0 or stderr:
            sys.exit(f"krxexport.exe failed ({run.returncode}): {stderr}")
        check, tables, rows = contents(database)
        want_check, want_tables, want_rows = contents(
            os.path.join(references, name, "en-US", "export.db"))
    failures = []
    if check != [("ok",)]:
        failures.append(f"integrity check: {check}")
    if len(rows.get("movies", [])) != int(count):
        failures.append(f"{len(rows.get('movies', []))} movies, not {count}")
    if tables != want_tables:
        failures.append(f"tables {tables} against the Linux build's {want_tables}")
    for table, want in want_rows.items():
        got = rows.get(table, [])
        if got != want:
            first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                         min(len(got), len(want)))
            failures.append(f"{table}: {len(got)} rows against {len(want)}, first difference "
                            f"in row {first}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{name}: {count} movies, {sum(len(r) for r in rows.values())} rows, "
          f"all as the Linux build wrote them")


if __name__ == "__main__":
    main()
