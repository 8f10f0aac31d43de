#!/usr/bin/env python3
"""krxexport.exe's workbooks have the Linux build's cells, on every generated catalog.

  workbooks_match.py EMULATOR KRXEXPORT_EXE REFERENCE_OUTPUTS

Exports each generated catalog with `krxexport.exe -o x.xlsx` under the
emulator (wine) and compares the workbook, sheet by sheet and cell by cell
(value, type, number format, link; the frozen row, the filter, the column
widths and the document's properties), as openpyxl reads it through
tests/export/read_xlsx.py, with the one the Linux build wrote in the en-US
locale (REFERENCE_OUTPUTS, from make_reference_outputs.sh).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
READ_XLSX = os.path.join(HERE, "..", "export", "read_xlsx.py")


def cells(path):
    # Debian's Python, which has openpyxl, whatever python3 the PATH finds.
    run = subprocess.run(["/usr/bin/python3", READ_XLSX, path], capture_output=True, check=False)
    if run.returncode != 0:
        sys.exit(f"openpyxl cannot read {path}: {run.stderr.decode(errors='replace')}")
    return json.loads(run.stdout)


def difference(got, want):
    """Where two read workbooks first differ."""
    for key in ("title", "author"):
        if got.get(key) != want.get(key):
            return f"{key} {got.get(key)!r} against {want.get(key)!r}"
    if len(got["sheets"]) != len(want["sheets"]):
        return f"{len(got['sheets'])} sheets against {len(want['sheets'])}"
    for mine, theirs in zip(got["sheets"], want["sheets"]):
        for key in ("name", "freeze", "filter", "widths"):
            if mine.get(key) != theirs.get(key):
                return f"sheet {theirs['name']}: {key} {mine.get(key)} against {theirs.get(key)}"
        for row, (a, b) in enumerate(zip(mine["rows"], theirs["rows"])):
            if a != b:
                column = next(i for i, (x, y) in enumerate(zip(a + [None] * len(b),
                                                               b + [None] * len(a))) if x != y)
                return (f"sheet {theirs['name']} row {row + 1} column {column + 1}: "
                        f"{(a + [None] * len(b))[column]} against {(b + [None] * len(a))[column]}")
        if len(mine["rows"]) != len(theirs["rows"]):
            return f"sheet {theirs['name']}: {len(mine['rows'])} rows against {len(theirs['rows'])}"
    return None


def main():
    emulator, program, references = sys.argv[1:4]
    with open(os.path.join(references, "catalogs"), encoding="ascii") as listing:
        catalogs = [line.split() for line in listing if line.strip()]
    failures = []
    compared = 0
    with tempfile.TemporaryDirectory() as work:
        for name, _, count in catalogs:
            want_path = os.path.join(references, name, "en-US", "export.xlsx")
            if not os.path.exists(want_path):
                sys.exit(f"no Linux workbook {want_path}: the Linux build has no xlsx format")
            catalog = os.path.join(work, name + ".krx")
            shutil.copyfile(os.path.join(references, name, "catalog.krx"), catalog)
            workbook = os.path.join(work, name + ".xlsx")
            run = subprocess.run([emulator, program, "-o", workbook, catalog],
                                 capture_output=True, timeout=240, check=False)
            stderr = run.stderr.decode("utf-8", "replace")
            if run.returncode != 0 or stderr:
                failures.append(f"{name}: krxexport.exe failed ({run.returncode}): {stderr}")
                continue
            got, want = cells(workbook), cells(want_path)
            rows = sum(len(sheet["rows"]) for sheet in want["sheets"])
            if rows <= int(count):
                failures.append(f"{name}: the Linux workbook has {rows} rows for {count} movies")
            found = difference(got, want)
            if found or got != want:
                failures.append(f"{name}: {found or 'the workbooks differ'}")
            compared += 1
    if failures:
        sys.exit("\n".join(failures))
    print(f"{compared} workbooks, each cell as the Linux build wrote it")


if __name__ == "__main__":
    main()
