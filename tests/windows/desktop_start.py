#!/usr/bin/env python3
"""krxexport.exe dropped on and double-clicked, under wine, on a generated catalog.

  desktop_start.py WINE KRXEXPORT_EXE LINUX_BUILD LOCALES

`wine start /wait /unix PROGRAM ARGS` starts a console program in a console of
its own, as Explorer does for a catalog dropped on it. On a generated catalog
of 5,000 movies, each with a cover (make_page_catalogs of the Linux build):
the workbook written beside it has the cells of the Linux
build's (openpyxl, through tests/export/read_xlsx.py), the page's covers load
in headless Chromium (tests/export/html/chromium.py), a second drop writes
"NAME (2)" and leaves the first files as they were, a folder that takes no new
files sends them to the Documents folder; with no argument it writes nothing;
under `cmd /c` it runs as from a command prompt (JSON on standard output).
Exits 77 (skipped) when Chromium or its websocket module is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "export", "html"))
MOVIES = 5000

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def workbook_cells(path):
    """The workbook as read_xlsx.py reads it with openpyxl: every cell, typed."""
    run = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "export", "read_xlsx.py"),
                          path], capture_output=True, check=False)
    if run.returncode != 0:
        sys.exit(f"openpyxl cannot read {path}: {run.stderr.decode(errors='replace')}")
    return json.loads(run.stdout)


def first_difference(got, want):
    if [s["name"] for s in got["sheets"]] != [s["name"] for s in want["sheets"]]:
        return f"sheets {[s['name'] for s in got['sheets']]}"
    for mine, theirs in zip(got["sheets"], want["sheets"]):
        for row, (a, b) in enumerate(zip(mine["rows"], theirs["rows"])):
            if a != b:
                return f"sheet {mine['name']} row {row + 1}: {a} against {b}"
        if len(mine["rows"]) != len(theirs["rows"]):
            return f"sheet {mine['name']}: {len(mine['rows'])} rows against {len(theirs['rows'])}"
    return "the workbooks' properties"


def snapshot(folder):
    """Every file under `folder` with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main():
    wine, program, linux, locales = sys.argv[1:5]
    try:
        from chromium import Chromium, find_chromium
        import websocket  # noqa: F401 (the harness needs it)
    except ImportError:
        print("skipped: python3-websocket missing")
        sys.exit(77)
    if not find_chromium():
        print("skipped: chromium missing")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="krx-desktop-")
    try:
        run_all(wine, program, linux, locales, work, Chromium)
    finally:
        subprocess.run(["chattr", "-i", os.path.join(work, "read-only")], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("\n".join(failures))
    print(f"dropped, double-clicked and run under cmd /c on {MOVIES} movies: as expected")


def start(wine, program, *arguments, cwd):
    """`wine start /wait /unix`: the program alone in a console of its own."""
    run = subprocess.run([wine, "start", "/wait", "/unix", program, *arguments], cwd=cwd,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=240, check=False)
    return run.returncode


def run_all(wine, program, linux, locales, work, Chromium):
    folder = os.path.join(work, "My Catalogs")
    os.makedirs(folder)
    catalog = os.path.join(folder, "Movies.krx")
    made = os.path.join(work, "made")
    os.makedirs(made)
    subprocess.run([os.path.join(linux, "tests", "make_page_catalogs"), made, str(MOVIES)],
                   check=True, capture_output=True)
    shutil.move(os.path.join(made, "many.krx"), catalog)
    # A small catalog for what does not depend on the size.
    small = os.path.join(made, "hostile.krx")
    # The Linux build's workbook, in the locale the prefix has (en-US).
    reference = os.path.join(work, "linux.xlsx")
    subprocess.run([os.path.join(linux, "krxexport"), "-o", reference, catalog], check=True,
                   env=dict(os.environ, LC_ALL="en_US.UTF-8", LOCPATH=locales))
    want = workbook_cells(reference)

    # Dropped: the workbook and the page beside the catalog.
    check(start(wine, program, catalog, cwd=work) == 0, "the drop failed")
    workbook = os.path.join(folder, "Movies.xlsx")
    page = os.path.join(folder, "Movies", "index.html")
    covers = os.path.join(folder, "Movies", "covers")
    if not check(os.path.isfile(workbook) and os.path.isfile(page) and os.path.isdir(covers),
                 f"the drop wrote {sorted(os.listdir(folder))}"):
        return
    got = workbook_cells(workbook)
    check(sum(len(s["rows"]) for s in got["sheets"]) > MOVIES, "the workbook lacks movies")
    check(got == want, "the workbook differs from the Linux build's: " + first_difference(got, want))

    with Chromium() as browser:
        view = browser.open("file://" + urllib.parse.quote(page))
        # The covers on screen (the page draws the others as they scroll into view).
        view.wait_for("document.images.length > 0 && "
                      "Array.from(document.images).every(i => i.complete)", timeout=60)
        loaded = view.evaluate("Array.from(document.images, i => [i.naturalWidth, i.src])")
        names = set(os.listdir(covers))
        check(len(loaded) > 0, "the page shows no cover")
        for width, src in loaded:
            path = urllib.parse.unquote(urllib.parse.urlparse(src).path)
            check(width > 0, f"the cover {path} did not load")
            check(os.path.dirname(path) == covers and os.path.basename(path) in names,
                  f"the cover {path} is not one the drop wrote")

    # Dropped again: new names, the first files untouched.
    before = snapshot(folder)
    check(start(wine, program, catalog, cwd=work) == 0, "the second drop failed")
    check(os.path.isfile(os.path.join(folder, "Movies (2).xlsx"))
          and os.path.isfile(os.path.join(folder, "Movies (2)", "index.html")),
          f"the second drop wrote {sorted(os.listdir(folder))}")
    after = snapshot(folder)
    check(all(after.get(name) == data for name, data in before.items()),
          "the second drop changed the first one's files")

    # Double-clicked: the guide in its window (which no one reads here), nothing written.
    listing = sorted(os.listdir(folder))
    check(start(wine, program, cwd=folder) == 0, "started without arguments, it failed")
    check(sorted(os.listdir(folder)) == listing, "started without arguments, it wrote files")

    # Under cmd /c, in a console it shares: JSON on standard output, as ever,
    # and nothing beside the catalog.
    shutil.copyfile(small, os.path.join(folder, "Small.krx"))
    listing = sorted(os.listdir(folder))
    run = subprocess.run([wine, "cmd", "/c", program, os.path.join(folder, "Small.krx")],
                         cwd=work, capture_output=True, stdin=subprocess.DEVNULL, timeout=240,
                         check=False)
    check(run.returncode == 0, f"under cmd /c: {run.returncode} {run.stderr[-300:]!r}")
    try:
        check(len(json.loads(run.stdout)["movies"]) > 3, "under cmd /c: not every movie")
    except (ValueError, KeyError) as failure:
        check(False, f"under cmd /c, no JSON on standard output: {failure}")
    check(sorted(os.listdir(folder)) == listing, "under cmd /c it wrote beside the catalog")

    # A folder that takes no new files (immutable: root writes into any other).
    read_only = os.path.join(work, "read-only")
    os.makedirs(read_only)
    stem = f"krx-read-only-{os.getpid()}"
    shutil.copyfile(small, os.path.join(read_only, stem + ".krx"))
    if subprocess.run(["chattr", "+i", read_only], capture_output=True).returncode != 0:
        print("note: chattr +i is not supported here; the Documents fallback is not tried")
        return
    # The prefix's Documents folders (a new prefix links them to the home folder).
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    users = os.path.join(prefix, "drive_c", "users")
    documents = {os.path.realpath(os.path.join(users, user, "Documents"))
                 for user in os.listdir(users)
                 if os.path.isdir(os.path.join(users, user, "Documents"))}
    check(start(wine, program, os.path.join(read_only, stem + ".krx"), cwd=work) == 0,
          "the drop from a read-only folder failed")
    check(os.listdir(read_only) == [stem + ".krx"], "it wrote into the read-only folder")
    found = [folder for folder in documents
             if os.path.isfile(os.path.join(folder, stem + ".xlsx"))
             and os.path.isfile(os.path.join(folder, stem, "index.html"))]
    check(len(found) == 1, f"from a read-only folder it wrote nothing into {sorted(documents)}")
    for folder in documents:
        if os.path.exists(os.path.join(folder, stem + ".xlsx")):
            os.remove(os.path.join(folder, stem + ".xlsx"))
        shutil.rmtree(os.path.join(folder, stem), ignore_errors=True)

if __name__ == "__main__":
    main()
