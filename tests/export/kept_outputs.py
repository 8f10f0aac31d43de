#!/usr/bin/env python3
"""Runs krxexport over the sample catalog and generated catalogs of every format
version, in every format, under several code pages and locales, and compares
each output with the SHA-256 kept in a list (outputs.sha256) from an earlier
build:

  kept_outputs.py --krxexport K --generator G --sample S --locales L --list F [--record] [--keep DIR]

An output's digest covers the exit status, what was written to standard error
and every file written: the output itself and the pictures folder. A workbook
is a zip whose entries hold the time it was written: its digest is that of its
entries' contents, in order, with that time left out. --record writes the
list instead of comparing; --keep DIR keeps every output in DIR to compare
with those of another build.

krxexport runs under faketime at a fixed instant: two-digit years in
catalogs follow the current year, so the outputs would otherwise change with
the year the test runs in.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

VERSIONS = ["31", "33", "35", "40", "41"]
MOVIES = 60  # every third with a picture


def registry_formats(krxexport):
    """Every format the build has, as its registry lists them (krxexport --formats): the
    name, the ending of the file it writes (its first, or a folder format's tree as a
    zip), and whether --pictures goes with it (a folder format holds its pictures)."""
    listing = subprocess.run([krxexport, "--formats"], check=True, capture_output=True,
                             text=True).stdout
    formats = []
    for line in listing.splitlines():
        fmt = json.loads(line)
        if not fmt["available"]:
            continue
        ending = (fmt["endings"][0][1:] if fmt["endings"] else
                  "zip" if fmt["target"] == "folder" else "csv")
        formats.append((fmt["name"], ending, fmt["target"] != "folder"))
    return formats


# (code page, locale, with --pictures): every code page and every locale, the
# pictures folder in one of them.
SETTINGS = [
    ("windows-1252", "C", True),
    ("windows-1252", "en_US", False),
    ("windows-1252", "de_DE", False),
    ("shift_jis", "C", False),
    ("utf-8", "en_US", False),
    ("koi8-r", "de_DE", False),
]
# Options that change a format's output, on the sample alone.
EXTRA_RUNS = [
    ("csv-semicolon-bom", ["-f", "csv", "--delimiter", ";", "--bom"], "csv"),
    ("csv-tab", ["-f", "csv", "--delimiter", "\\t"], "csv"),
    ("sqlite-no-picture-data", ["-f", "sqlite", "--no-picture-data", "--pictures", "pictures"],
     "db"),
    ("info-text", ["--info"], "txt"),
    ("info-json", ["--info", "-f", "json"], "json"),
    ("info-jsonl", ["--info", "-f", "jsonl"], "json"),
    ("info-columns", ["--info", "--columns"], "txt"),
    ("csv-columns", ["-f", "csv", "--columns", "Title=OriginalTitle,Year,Rating,Date,Picture"],
     "csv"),
    ("jsonl-columns", ["-f", "jsonl", "--columns", "Title=OriginalTitle,Checked,Price"], "jsonl"),
    ("letterboxd-watched-tags", ["-f", "letterboxd", "--watched-date", "Bought", "--tags", "Format"],
     "csv"),
    ("trakt-watched", ["-f", "trakt", "--watched-date", "Bought"], "csv"),
]
# The instant krxexport sees: noon in the middle of the year the list was
# recorded in, so that no time zone moves it to another year.
INSTANT = "2026-07-01 12:00:00"
AT_INSTANT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "at_instant.sh")
TIMESTAMP = re.compile(rb"<dcterms:(created|modified)[^>]*>[^<]*</dcterms:\1>")


def environment(locales, locale):
    env = dict(os.environ)
    env.pop("LANGUAGE", None)
    if locale == "C":
        env["LC_ALL"] = "C"
    else:
        env["LC_ALL"] = locale + ".UTF-8"
        env["LOCPATH"] = locales
    return env


# A number in an attribute written with a decimal comma, as the C library's
# printf does under a locale such as de_DE.
LOCALE_NUMBER = re.compile(rb'="-?[0-9]+,[0-9]+"')


def file_digest(path, digest):
    if path.endswith(".xlsx"):
        with zipfile.ZipFile(path) as workbook:
            for entry in workbook.infolist():
                data = workbook.read(entry)
                if LOCALE_NUMBER.search(data):
                    raise ValueError("%s: %s holds a number with a decimal comma"
                                     % (path, entry.filename))
                if entry.filename == "docProps/core.xml":
                    data = TIMESTAMP.sub(rb"<dcterms:\1/>", data)
                digest.update(entry.filename.encode() + b"\0" + data + b"\0")
        return
    with open(path, "rb") as f:
        digest.update(f.read())


def run(krxexport, folder, arguments, output, env):
    """Runs krxexport in `folder` and returns the digest of all it wrote."""
    os.makedirs(folder)
    command = [AT_INSTANT, INSTANT, krxexport, *arguments, "-o", output]
    done = subprocess.run(command, cwd=folder, env=env, capture_output=True)
    digest = hashlib.sha256()
    digest.update(b"status %d\0" % done.returncode + done.stdout + b"\0" + done.stderr + b"\0")
    for root, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode() + b"\0")
            file_digest(path, digest)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--krxexport", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--locales", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--keep")
    args = parser.parse_args()

    krxexport = os.path.abspath(args.krxexport)
    formats = registry_formats(krxexport)
    clock = subprocess.run([AT_INSTANT, INSTANT, "true"], capture_output=True, text=True)
    if clock.returncode != 0:
        print(clock.stderr.strip())
        return 1
    locales = os.path.abspath(args.locales)
    # A locale that glibc cannot load would quietly leave the C locale in force.
    for locale, item, value in [("de_DE", "decimal_point", ","), ("en_US", "d_fmt", "%m/%d/%Y")]:
        shown = subprocess.run(["locale", item], env=environment(locales, locale),
                               capture_output=True, text=True).stdout.strip()
        if shown != value:
            print("no %s.UTF-8 locale in %s" % (locale, locales))
            return 1
    work = tempfile.mkdtemp(prefix="krx-kept-outputs-")
    try:
        catalogs = {"sample": os.path.abspath(args.sample)}
        for version in VERSIONS:
            path = os.path.join(work, "v%s.krx" % version)
            subprocess.run([args.generator, "mixed", str(MOVIES), path, version], check=True)
            catalogs["v" + version] = path

        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for name, catalog in catalogs.items():
                for code_page, locale, pictures in SETTINGS:
                    for format_name, ending, takes_pictures in formats:
                        key = "%s/%s/%s/%s" % (name, code_page, locale, format_name)
                        arguments = ["-f", format_name, "--codepage", code_page]
                        if pictures and takes_pictures:
                            arguments += ["--pictures", "pictures"]
                        jobs[key] = pool.submit(run, krxexport, os.path.join(work, "out", key),
                                                arguments + [catalog], "export." + ending,
                                                environment(locales, locale))
            for label, arguments, ending in EXTRA_RUNS:
                key = "sample/" + label
                jobs[key] = pool.submit(run, krxexport, os.path.join(work, "out", key),
                                        arguments + [catalogs["sample"]], "export." + ending,
                                        environment(locales, "C"))
            digests = {key: job.result() for key, job in jobs.items()}

        if args.keep:
            shutil.rmtree(args.keep, ignore_errors=True)
            shutil.copytree(os.path.join(work, "out"), args.keep)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.record:
        with open(args.list, "w") as f:
            for key in sorted(digests):
                f.write("%s %s\n" % (digests[key], key))
        print("recorded %d outputs in %s" % (len(digests), args.list))
        return 0

    kept = {}
    with open(args.list) as f:
        for line in f:
            digest, key = line.split()
            kept[key] = digest
    failures = []
    for key in sorted(set(kept) | set(digests)):
        if key not in digests:
            failures.append("%s: kept, no longer made" % key)
        elif key not in kept:
            failures.append("%s: made, not kept (record the list again)" % key)
        elif kept[key] != digests[key]:
            failures.append("%s: differs from the kept output" % key)
    for failure in failures:
        print(failure)
    print("%d of %d outputs as kept" % (len(digests) - len(failures), len(digests)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
