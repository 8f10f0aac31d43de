#!/usr/bin/env python3
"""The pictures archive (-o FILE.zip) as Python's zipfile and unzip read it.

    pictures_archive_test.py [--emulator PROGRAM] KRXEXPORT MAKE_BENCH_CATALOGS SAMPLE WORK

On the sample and generated catalogs: the archive's entries are the files that
--pictures writes into a folder, name for name and byte for byte; testzip and
`unzip -t` find them whole; names are flagged UTF-8, times fixed, pictures
that are compressed already stored; two runs give the same bytes. An existing
archive stays without --overwrite. Natively also: a folder that cannot be
written, a full disk (a small tmpfs, as root) and a run killed outright leave
no archive and no temporary file. Under an emulator (wine: KRXEXPORT is the
Windows program) the read-back, the existing archive and an archive of more
than 65,535 entries.
"""
import argparse
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import read_zip  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--emulator")
parser.add_argument("krxexport")
parser.add_argument("make_bench_catalogs")
parser.add_argument("sample")
parser.add_argument("work")
args = parser.parse_args()
WORK = pathlib.Path(args.work).resolve()
KRXEXPORT = str(pathlib.Path(args.krxexport).resolve())
shutil.rmtree(WORK, ignore_errors=True)
WORK.mkdir(parents=True)
failures = []
passed = 0


def check(label, condition, detail=""):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(f"{label}: {detail}")


def command(*arguments):
    return ([args.emulator] if args.emulator else []) + [KRXEXPORT, *map(str, arguments)]


def run(*arguments, cwd=WORK):
    return subprocess.run(command(*arguments), cwd=cwd, capture_output=True, timeout=600)


def generated(kind, count, version=None):
    path = WORK / f"{kind}-{count}.krx"
    subprocess.run([args.make_bench_catalogs, kind, str(count), str(path)] +
                   ([str(version)] if version else []), check=True, capture_output=True)
    return path


def stored_kind(data):
    """Whether the picture's format compresses already."""
    return (data.startswith(b"\xff\xd8\xff") or data.startswith(b"\x89PNG\r\n\x1a\n") or
            data[:6] in (b"GIF87a", b"GIF89a") or (data[:4] == b"RIFF" and data[8:12] == b"WEBP"))


def read_back(label, catalog):
    folder = WORK / label
    folder.mkdir()
    archive = folder / "pictures.zip"
    made = run(catalog, "-q", "-o", archive)
    listed = run(catalog, "-q", "--pictures", folder / "files", "-o", folder / "out.json")
    if made.returncode != 0 or listed.returncode != 0:
        check(label, False, f"exit {made.returncode}, {listed.returncode}: {made.stderr!r} "
                            f"{listed.stderr!r}")
        return archive
    found = read_zip.read(archive, folder / "files")
    files = {p.name: p.read_bytes() for p in (folder / "files").iterdir()}
    check(label + " entries", found["same_as_folder"] and len(files) > 0,
          f"{len(found['names'])} entries against {len(files)} files")
    check(label + " testzip", found["testzip"] is None, found["testzip"])
    check(label + " UTF-8 names", found["utf8_flagged"])
    check(label + " times", found["times"] == ["1980-01-01 00:00:00"], found["times"])
    check(label + " stored", found["stored"] == [n for n in found["names"] if stored_kind(files[n])],
          found["deflated"][:5])
    check(label + " names in place order", found["names"] == sorted(found["names"]))
    check(label + " unzip -t", found["unzip_fails"] is not True)
    again = run(catalog, "-q", "--overwrite", "-o", folder / "again.zip")
    check(label + " same bytes again", again.returncode == 0 and
          (folder / "again.zip").read_bytes() == archive.read_bytes())
    return archive


sample = pathlib.Path(args.sample).resolve()
read_back("sample", sample)
mixed = generated("mixed", 4000, 41)
read_back("mixed", mixed)

# An existing archive is kept without --overwrite, replaced with it.
existing = WORK / "existing.zip"
existing.write_bytes(b"kept")
refused = run(sample, "-o", existing)
check("existing archive", refused.returncode == 1 and b"use --overwrite" in refused.stderr and
      existing.read_bytes() == b"kept", refused.stderr)
replaced = run(sample, "--overwrite", "-o", existing)
check("existing archive replaced", replaced.returncode == 0 and
      read_zip.read(existing)["testzip"] is None, replaced.stderr)

if args.emulator:
    # Past 65,535 entries the Windows build's minizip writes the Zip64 end
    # records itself (the Linux build adds them: picture_archive_test.cc).
    many = generated("mixed", 3 * 65536, 41)
    made = run(many, "-q", "-o", WORK / "many.zip")
    found = read_zip.read(WORK / "many.zip") if made.returncode == 0 else {}
    check("many entries", found.get("zip64_end") and len(found["names"]) == 65536 and
          found["testzip"] is None and found["unzip_fails"] is not True,
          f"exit {made.returncode}: {made.stderr[-300:]!r}")
else:
    def mounted(folder, options):
        """A tmpfs at `folder`; false where the system will not mount one."""
        folder.mkdir()
        if os.geteuid() != 0:
            return False
        return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                              capture_output=True).returncode == 0

    def leftovers(folder):
        return sorted(p.name for p in folder.iterdir())

    # A folder that cannot be written: a read-only tmpfs as root, else one
    # without write permission.
    locked = WORK / "locked"
    if not mounted(locked, "ro,size=64k"):
        locked.chmod(0o555)
    try:
        denied = run(sample, "-o", locked / "pictures.zip")
        check("unwritable folder", denied.returncode == 1 and b"pictures.zip" in denied.stderr and
              leftovers(locked) == [], denied.stderr)
    finally:
        subprocess.run(["umount", str(locked)], capture_output=True)
        locked.chmod(0o755)

    # A full disk: the archive outgrows a tmpfs of 256 KB.
    full = WORK / "full"
    if mounted(full, "size=256k"):
        try:
            failed = run(mixed, "-o", full / "pictures.zip")
            check("full disk", failed.returncode == 1 and
                  b"No space left on device" in failed.stderr and leftovers(full) == [],
                  f"exit {failed.returncode}: {failed.stderr!r}; left {leftovers(full)}")
        finally:
            subprocess.run(["umount", str(full)], capture_output=True)
    else:
        print("pictures_archive_test: no tmpfs could be mounted (not root): full disk not tried")

    # A run killed outright while it writes leaves nothing under the
    # archive's name, nor beside it.
    big = generated("pictures", 8000)
    killed = WORK / "killed"
    killed.mkdir()
    process = subprocess.Popen(command(big, "-q", "-o", killed / "pictures.zip"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def written():
        """The most bytes a file the run holds open in `killed` has."""
        most = 0
        try:
            for fd in os.listdir(f"/proc/{process.pid}/fd"):
                path = f"/proc/{process.pid}/fd/{fd}"
                if os.readlink(path).startswith(str(killed) + "/"):
                    most = max(most, os.stat(path).st_size)
        except OSError:  # a descriptor closed meanwhile, or the run ended
            pass
        return most

    deadline = time.monotonic() + 60
    # Killed once it has written some of the pictures.
    while process.poll() is None and time.monotonic() < deadline and written() < 4 << 20:
        time.sleep(0.005)
    still_running = process.poll() is None
    process.send_signal(signal.SIGKILL)
    process.wait()
    check("killed run", still_running and leftovers(killed) == [],
          f"running when killed: {still_running}; left {leftovers(killed)}")

for failure in failures:
    print("FAIL", failure)
print(f"pictures_archive_test: {passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
