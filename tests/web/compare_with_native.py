#!/usr/bin/env python3
"""krxexport.js under node against the Linux build, byte for byte.

    compare_with_native.py NATIVE_BUILD KRXEXPORT_JS WORK

Catalogs: the sample, and generated ones of every format version (hundreds to
tens of thousands of movies, custom fields, pictures). Every format in the C
and a German locale, JSON in the locales whose collation Windows was measured
in (tag order, dates, decimals) and with every ANSI code page. An SQLite
database is compared by its schema and its typed values (the WebAssembly
build carries a newer SQLite than Debian's, which writes other header bytes);
a workbook member by member, its creation time apart; the pictures' archive
byte for byte. Each run must succeed
with the same standard output and standard error as the native one.
"""
import concurrent.futures
import io
import json
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import zipfile

NATIVE, WEB_JS, WORK = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
SOURCE = pathlib.Path(__file__).resolve().parents[2]

# version, movies
GENERATED = [(31, 400), (33, 1500), (35, 4000), (40, 8000), (41, 20000)]
ALL_FORMATS_LOCALES = ["C.UTF-8", "de_DE.UTF-8"]
MEASURED_LOCALES = ["en_US", "da_DK", "de_DE", "el_GR", "fi_FI", "ja_JP", "ko_KR", "nb_NO",
                    "pl_PL", "ru_RU", "sv_SE", "tr_TR", "zh_CN"]
CODE_PAGES = ["windows-874", "windows-932", "windows-936", "windows-949", "windows-950"] + [
    f"windows-{n}" for n in range(1250, 1259)]


def registry_formats():
    """Every format the native build has (krxexport --formats), and the ending of the file
    it writes: its first, or a folder format's tree as a zip."""
    listing = subprocess.run([str(NATIVE / "krxexport"), "--formats"], check=True,
                             capture_output=True, text=True).stdout
    formats = {}
    for line in listing.splitlines():
        fmt = json.loads(line)
        if fmt["available"]:
            formats[fmt["name"]] = (fmt["endings"][0][1:] if fmt["endings"] else
                                    "zip" if fmt["target"] == "folder" else "csv")
    return formats


FORMATS = registry_formats()

failures = []


def locales_folder():
    """glibc locales for the native build, made once with localedef."""
    folder = WORK / "locales"
    for name in ["de_DE"] + MEASURED_LOCALES:
        target = folder / f"{name}.UTF-8"
        if not (target / "LC_CTYPE").exists():
            folder.mkdir(parents=True, exist_ok=True)
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", str(target)],
                           check=False, capture_output=True)
            if not (target / "LC_CTYPE").exists():
                sys.exit(f"localedef could not make {name}.UTF-8")
    return folder


# Both programs see one fixed instant: two-digit years follow the current
# year, and the two runs of a catalog must not straddle a year's turn.
AT_INSTANT = [str(SOURCE / "tests" / "support" / "at_instant.sh"), "2026-07-01 12:00:00"]


def run(program, args, locale, cwd):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale,
           "LOCPATH": str(LOCALES), "TZ": "UTC"}
    command = AT_INSTANT + ([str(NATIVE / "krxexport")] if program == "native" else [
        "node", "--no-experimental-fetch", str(WEB_JS)])
    done = subprocess.run(command + args, cwd=cwd, env=env, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def database_contents(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    db.text_factory = bytes
    out = []
    for kind, name, sql in db.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name"):
        out.append((kind, name, sql))
        if kind == b"table":
            table = name.decode()
            for row in db.execute(f'SELECT * FROM "{table}"'):
                out.append(tuple((type(v).__name__, v) for v in row))
    db.close()
    return out


def workbook_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as book:
        return {n: book.read(n) for n in book.namelist() if n != "docProps/core.xml"}


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return (f"sizes {len(a)} and {len(b)}, first difference at byte {at}: "
            f"{a[max(0, at - 40):at + 40]!r} against native {b[max(0, at - 40):at + 40]!r}")


def compare(label, catalog, args, locale, output, pictures=False, fails=False, existing=None):
    results = {}
    for program in ("web", "native"):
        folder = WORK / "runs" / program / label
        folder.mkdir(parents=True, exist_ok=True)
        for name in existing or []:  # files the run must leave as they are
            (folder / name).parent.mkdir(exist_ok=True)
            (folder / name).write_bytes(b"kept")
        extra = ["--pictures", "pictures"] if pictures else []
        extra += ["-o", output] if output else []
        status, stdout, stderr = run(program, args + extra + [str(catalog)], locale, folder)
        results[program] = (status, stdout, stderr, folder)
    (ws, wout, werr, wdir), (ns, nout, nerr, ndir) = results["web"], results["native"]
    if (ws, wout, werr) != (ns, nout, nerr):
        failures.append(f"{label}: exit {ws} against {ns}; output "
                        f"{first_difference(wout, nout) if wout != nout else 'equal'}; "
                        f"errors {werr[:300]!r} against {nerr[:300]!r}")
        return
    if (ns != 0) != fails:
        failures.append(f"{label}: exit {ns}: {nerr[:300]!r}")
        return
    if existing:
        for name in existing:
            if (results["web"][3] / name).read_bytes() != b"kept":
                failures.append(f"{label}: {name} was replaced")
    if fails:
        return
    if output:
        web, native = (wdir / output).read_bytes(), (ndir / output).read_bytes()
        if output.endswith(".db"):
            same = database_contents(wdir / output) == database_contents(ndir / output)
            detail = "the databases hold other contents"
        elif output.endswith(".xlsx"):
            same = workbook_members(web) == workbook_members(native)
            detail = "the workbooks differ"
        else:
            same = web == native
            detail = first_difference(web, native) if not same else ""
        if not same:
            failures.append(f"{label}: {detail}")
        # The other files beside the output (letterboxd's parts), alike.
        beside = {p.name for d in (wdir, ndir) for p in d.iterdir() if p.is_file()} - {output}
        for name in sorted(beside):
            if not (wdir / name).is_file() or not (ndir / name).is_file() or \
                    (wdir / name).read_bytes() != (ndir / name).read_bytes():
                failures.append(f"{label}: {name} differs or is missing")
    if pictures:
        def files(d):
            return {p.name: p.read_bytes() for p in sorted((d / "pictures").iterdir())}
        if files(wdir) != files(ndir):
            failures.append(f"{label}: the pictures differ")


def catalogs():
    folder = WORK / "catalogs"
    folder.mkdir(parents=True, exist_ok=True)
    made = [("sample", SOURCE / "examples" / "sample.krx")]
    for version, count in GENERATED:
        path = folder / f"v{version}-{count}.krx"
        if not path.exists():
            subprocess.run([str(NATIVE / "bench" / "make_bench_catalogs"), "mixed", str(count),
                            str(path), str(version)], check=True, capture_output=True)
        made.append((path.stem, path))
    return made


LOCALES = locales_folder()
shutil.rmtree(WORK / "runs", ignore_errors=True)  # each run writes into fresh folders
# The runs, four at a time: each writes into a folder of its own.
with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
    jobs = []
    for name, catalog in catalogs():
        for locale in ALL_FORMATS_LOCALES:
            for fmt, ending in FORMATS.items():
                jobs.append(pool.submit(compare, f"{name}/{locale}/{fmt}", catalog,
                                        ["-f", fmt, "-q"], locale, f"export.{ending}",
                                        pictures=fmt == "json"))
            jobs.append(pool.submit(compare, f"{name}/{locale}/info", catalog, ["--info"],
                                    locale, None))
            jobs.append(pool.submit(compare, f"{name}/{locale}/stdout", catalog,
                                    ["-f", "jsonl", "-q"], locale, None))
        for locale in MEASURED_LOCALES:
            jobs.append(pool.submit(compare, f"{name}/{locale}/json", catalog, ["-f", "json", "-q"],
                                    f"{locale}.UTF-8", "export.json"))
        for page in CODE_PAGES:
            jobs.append(pool.submit(compare, f"{name}/{page}/json", catalog,
                                    ["-f", "json", "-q", "--codepage", page], "C.UTF-8",
                                    "export.json"))
    for job in jobs:
        job.result()  # raises what a comparison raised
# Failures are worded alike, and a file that is there already stays.
compare("missing catalog", WORK / "no such catalog.krx", ["-f", "json"], "C.UTF-8", None,
        fails=True)
sample = SOURCE / "examples" / "sample.krx"
compare("existing output", sample, ["-f", "csv"], "C.UTF-8", "export.csv", fails=True,
        existing=["export.csv"])
compare("existing picture", sample, ["-f", "json"], "C.UTF-8", "export.json", pictures=True,
        fails=True, existing=["pictures/" + next(p.name for p in (
            WORK / "runs" / "native" / "sample" / "C.UTF-8" / "json" / "pictures").iterdir())])

for failure in failures:
    print(failure)
print(f"compare_with_native: {len(failures)} differences")
sys.exit(1 if failures else 0)
