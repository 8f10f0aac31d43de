#!/usr/bin/env python3
"""Both Windows programs under wine with names outside the ANSI code page.

  names.py WINE KRX2CSV_EXE KRXEXPORT_EXE SAMPLE_KRX [MAKE_BENCH_CATALOGS]

Run once in an en-US prefix (code page 1252) and once in a ja-JP one (932)
through $WINEPREFIX. For a Cyrillic, a Japanese and an accented name (none
of them whole in both pages) as the folder's and the catalog's: krx2csv.exe
and krxexport.exe from `wine cmd /c` with relative names (the CSV, the JSON
with its pictures folder, messages naming a missing file as typed), a drop
(`wine start /wait /unix`, alone on a console as Explorer starts it) writing
the workbook and the page with its covers beside the catalog, and a drop from
a folder that takes no new files into a Documents folder of such a name.
With the Linux build's make_bench_catalogs, a drop of a catalog with many
covers is interrupted once its workbook is written (wine turns SIGINT into
the console's Ctrl+C): nothing of that drop may stay.
Judged by the files written, never by wine's status.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

NAMES = ["\u0424\u0438\u043b\u044c\u043c\u044b", "\u6620\u753b", "Pel\u00edculas \u00f1"]
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(wine, *arguments, cwd):
    return subprocess.run([wine, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=240, check=False)


def pictures_of(sample_json):
    return sorted(m["picture"]["file"].rsplit("/", 1)[1]
                  for m in sample_json["movies"] if m.get("picture"))


def by_name(wine, krx2csv, krxexport, sample, work, name):
    folder = os.path.join(work, name + " folder")
    os.makedirs(folder)
    shutil.copyfile(sample, os.path.join(folder, name + ".krx"))
    catalog = name + ".krx"

    # From cmd, with names relative to the current folder.
    run(wine, "cmd", "/c", krx2csv, catalog, name + ".csv", cwd=folder)
    csv_path = os.path.join(folder, name + ".csv")
    if check(os.path.isfile(csv_path), f"{name}: krx2csv wrote {sorted(os.listdir(folder))}"):
        with open(csv_path, "rb") as f:
            check(f.read().count(b"\r\n") > 3, f"{name}: krx2csv's CSV lacks movies")
    missing = run(wine, "cmd", "/c", krx2csv, name + " 2.krx", name + " 2.csv", cwd=folder)
    check((name + " 2.krx").encode() in missing.stdout + missing.stderr,
          f"{name}: krx2csv's message does not name the file: {missing.stdout[-200:]!r}")

    run(wine, "cmd", "/c", krxexport, catalog, "-o", name + ".json", "--pictures",
        name + " covers", cwd=folder)
    json_path = os.path.join(folder, name + ".json")
    if not check(os.path.isfile(json_path), f"{name}: krxexport wrote {sorted(os.listdir(folder))}"):
        return None, None
    with open(json_path, encoding="utf-8") as f:
        exported = json.load(f)
    pictures = pictures_of(exported)
    check(len(exported["movies"]) > 3 and pictures, f"{name}: the JSON lacks movies or pictures")
    check(all(m["picture"]["file"].startswith(name + " covers/")
              for m in exported["movies"] if m.get("picture")),
          f"{name}: the JSON names its pictures folder otherwise")
    covers = os.path.join(folder, name + " covers")
    check(os.path.isdir(covers) and sorted(os.listdir(covers)) == pictures,
          f"{name}: the pictures folder holds {os.listdir(covers) if os.path.isdir(covers) else None}")
    missing = run(wine, "cmd", "/c", krxexport, name + " 2.krx", cwd=folder)
    check((name + " 2.krx").encode() in missing.stderr,
          f"{name}: krxexport's message does not name the file: {missing.stderr[-200:]!r}")
    return os.path.join(folder, catalog), pictures



def check_dropped(folder, name, pictures):
    """Dropped: the workbook and the page with its covers beside the catalog."""
    workbook = os.path.join(folder, name + ".xlsx")
    if check(os.path.isfile(workbook), f"{name}: the drop wrote {sorted(os.listdir(folder))}"):
        with zipfile.ZipFile(workbook) as z:
            check("xl/worksheets/sheet1.xml" in z.namelist(), f"{name}: the workbook has no sheet")
    page_covers = os.path.join(folder, name, "covers")
    check(os.path.isfile(os.path.join(folder, name, "index.html")), f"{name}: the drop wrote no page")
    check(os.path.isdir(page_covers) and sorted(os.listdir(page_covers)) == pictures,
          f"{name}: the page's covers are not the catalog's")


def drop_all(wine, krxexport, sample, work, dropped):
    """One drop of every catalog (a drop may hold several; each drop waits in
    wine for its window to close), one of them from a folder that takes no new
    files: its outputs go to a Documents folder named outside the code page."""
    read_only = os.path.join(work, NAMES[0] + " read-only")
    os.makedirs(read_only)
    shutil.copyfile(sample, os.path.join(read_only, NAMES[1] + ".krx"))
    immutable = subprocess.run(["chattr", "+i", read_only], capture_output=True).returncode == 0
    if not immutable:
        print("note: chattr +i is not supported here; the Documents fallback is not tried")
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    users = os.path.join(prefix, "drive_c", "users")
    user = next(u for u in sorted(os.listdir(users))
                if os.path.isdir(os.path.join(users, u, "Documents")))
    documents_name = f"{NAMES[2]} {NAMES[0]} {os.getpid()}"
    documents = os.path.join(users, user, documents_name)
    os.makedirs(documents)
    query = run(wine, "reg", "query", SHELL_FOLDERS, "/v", "Personal", cwd=work)
    saved = query.stdout.decode(errors="replace").split("REG_EXPAND_SZ")[-1].strip()
    catalogs = [path for path, _ in dropped]
    if immutable:
        catalogs.append(os.path.join(read_only, NAMES[1] + ".krx"))
    try:
        run(wine, "reg", "add", SHELL_FOLDERS, "/v", "Personal", "/t", "REG_EXPAND_SZ", "/d",
            f"C:\\users\\{user}\\{documents_name}", "/f", cwd=work)
        run(wine, "start", "/wait", "/unix", krxexport, *catalogs, cwd=work)
    finally:
        run(wine, "reg", "add", SHELL_FOLDERS, "/v", "Personal", "/t", "REG_EXPAND_SZ", "/d",
            saved or "%USERPROFILE%\\Documents", "/f", cwd=work)
        subprocess.run(["chattr", "-i", read_only], capture_output=True)
    for (path, pictures), name in zip(dropped, NAMES):
        check_dropped(os.path.dirname(path), name, pictures)
    if immutable:
        check(sorted(os.listdir(read_only)) == [NAMES[1] + ".krx"],
              "it wrote into the read-only folder")
        check(os.path.isfile(os.path.join(documents, NAMES[1] + ".xlsx"))
              and os.path.isfile(os.path.join(documents, NAMES[1], "index.html")),
              f"the Documents fallback wrote {sorted(os.listdir(documents))}")
    shutil.rmtree(documents, ignore_errors=True)


def interrupted_drop(wine, krxexport, make_catalogs, work):
    """Ctrl+C during the page pass of a drop: no workbook, no half folder."""
    folder = os.path.join(work, NAMES[0] + " interrupted")
    os.makedirs(folder)
    catalog = os.path.join(folder, NAMES[1] + ".krx")
    subprocess.run([make_catalogs, "pictures", "2000", catalog], check=True, capture_output=True)
    drop = subprocess.Popen([wine, "start", "/wait", "/unix", krxexport, catalog], cwd=work,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    workbook = os.path.join(folder, NAMES[1] + ".xlsx")
    deadline = time.monotonic() + 120
    while not os.path.exists(workbook) and time.monotonic() < deadline and drop.poll() is None:
        time.sleep(0.02)
    # The program itself, as wine names it: by this drop's own catalog path.
    found = subprocess.run(["pgrep", "-f", "krxexport.exe " + catalog], capture_output=True,
                           text=True, check=False).stdout.split()
    programs = [pid for pid in found if pid != str(drop.pid)]
    if not check(os.path.exists(workbook) and programs,
                 f"the drop ended before its page pass: {sorted(os.listdir(folder))}"):
        drop.wait(timeout=240)
        return
    for pid in programs:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if not f.read().startswith(b"start"):
                os.kill(int(pid), signal.SIGINT)
    drop.wait(timeout=240)
    check(sorted(os.listdir(folder)) == [NAMES[1] + ".krx"],
          f"an interrupted drop left {sorted(os.listdir(folder))}")


def main():
    wine = sys.argv[1]
    krx2csv, krxexport, sample = (os.path.abspath(p) for p in sys.argv[2:5])
    work = tempfile.mkdtemp(prefix="krx-names-")
    try:
        dropped = [by_name(wine, krx2csv, krxexport, sample, work, name) for name in NAMES]
        if all(path for path, _ in dropped):
            drop_all(wine, krxexport, sample, work, dropped)
        if len(sys.argv) > 5:
            interrupted_drop(wine, krxexport, os.path.abspath(sys.argv[5]), work)
    finally:
        for root, folders, _ in os.walk(work):
            for folder in folders:
                subprocess.run(["chattr", "-i", os.path.join(root, folder)], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(NAMES)} names, both programs, from cmd and dropped: as expected")


if __name__ == "__main__":
    main()
