"""krxexport on the file systems of USB sticks and SD cards, mounted as FUSE
file systems from an image: FAT through fusefat (no kernel mount) and exFAT
through exfat-fuse (which, run as root, wants a block device: a loop device).
Neither has hard links or unnamed files. Every format, the pictures folder,
reruns with and without --overwrite, a full disk, a killed run and the run
after it, and FAT's case-insensitive long names.

  removable_disk_test.py fat|exfat KRXEXPORT MAKE_BENCH_CATALOGS SAMPLE.krx WORK_FOLDER

Exits 77 (skipped) with the reason when FUSE or the file system's tools are
missing.
"""

import csv
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

SKIP = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


failures = []


def check(condition, what):
    print(("ok: " if condition else "") + what.split(":")[0], flush=True)
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def listing(folder):
    found = []
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


class Disk:
    """An image of `kind` mounted at a folder of its own until closed."""

    def __init__(self, kind, work, megabytes):
        self.kind = kind
        self.image = os.path.join(work, f"{kind}-{megabytes}.img")
        self.mount = tempfile.mkdtemp(prefix=f"krx-{kind}-", dir=work)
        self.loop = None
        if os.path.exists(self.image):
            os.unlink(self.image)
        if kind == "fat":
            subprocess.run(["mkfs.fat", "-C", self.image, str(megabytes * 1024)], check=True,
                           stdout=subprocess.DEVNULL)
            # Single-threaded: fusefat's threads hang on a run that writes fast.
            subprocess.run(["fusefat", "-s", "-o", "rw+", self.image, self.mount], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            with open(self.image, "wb") as image:
                image.truncate(megabytes * 1024 * 1024)
            subprocess.run(["mkfs.exfat", self.image], check=True, stdout=subprocess.DEVNULL)
            self.loop = subprocess.run(["losetup", "--find", "--show", self.image], check=True,
                                       capture_output=True, text=True).stdout.strip()
            subprocess.run(["mount.exfat-fuse", self.loop, self.mount], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["fusermount", "-u", self.mount], check=False)
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop], check=False)
        os.rmdir(self.mount)
        os.unlink(self.image)


def requirements(kind):
    if not os.path.exists("/dev/fuse"):
        skip("no /dev/fuse: FUSE is not available here")
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        skip("/dev/fuse cannot be opened by this user")
    tools = ["fusermount", "mkfs.fat", "fusefat"] if kind == "fat" else [
        "fusermount", "mkfs.exfat", "mount.exfat-fuse", "losetup"]
    for tool in tools:
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (tools/install-deps ci)")
    if kind == "exfat" and os.geteuid() != 0:
        skip("exfat-fuse mounts a loop device, which needs root")


def writes_after_a_rewrite(folder):
    """fusefat refuses a write at a file's end once an earlier part of the file
    was written again (EPERM), as a zip writer does: its defect, not krxexport's."""
    path = os.path.join(folder, "probe.bin")
    fd = os.open(path, os.O_CREAT | os.O_WRONLY)
    try:
        os.write(fd, b"a" * 400)
        os.lseek(fd, 14, os.SEEK_SET)
        os.write(fd, b"b" * 12)
        os.lseek(fd, 400, os.SEEK_SET)
        os.write(fd, b"c" * 300)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)
        os.unlink(path)


def takes_names_beyond_ascii(folder):
    """fusefat refuses a name beyond ASCII (EPERM), as the library format's
    folders of the sample's titles are: its defect, as a FAT stick takes them."""
    path = os.path.join(folder, "cart\u00f3grafo")
    try:
        os.mkdir(path)
    except OSError:
        return False
    os.rmdir(path)
    return True


def main():
    kind, krxexport, make_catalogs, sample, work = sys.argv[1:6]
    requirements(kind)
    os.makedirs(work, exist_ok=True)
    disk = Disk(kind, work, 64)
    try:
        run_on(disk, krxexport, make_catalogs, sample)
    finally:
        disk.close()
    full = Disk(kind, work, 1 if kind == "fat" else 4)
    try:
        run_full(full, krxexport, make_catalogs, work)
    finally:
        full.close()
    if failures:
        print(f"{len(failures)} failures")
        sys.exit(1)
    print("all passed")


def export(krxexport, *arguments):
    return subprocess.run([krxexport, "-q", *arguments], capture_output=True, text=True,
                          errors="backslashreplace", timeout=120)


def leftovers(folder):
    """What a run may leave by mistake anywhere under `folder`: its own hidden
    names, and the hidden names FUSE gives files removed while open."""
    return [entry for entry in listing(folder)
            if os.path.basename(entry).startswith((".krx-", ".fuse_hidden"))]


def contents(path):
    """A file's bytes, or a folder's files and their bytes."""
    if os.path.isfile(path):
        return open(path, "rb").read()
    return {entry: open(os.path.join(path, entry), "rb").read() for entry in listing(path)
            if os.path.isfile(os.path.join(path, entry))}


def check_readable(path, format_name):
    if format_name == "json":
        check(len(json.load(open(path, encoding="utf-8"))["movies"]) == 30, "json movies")
    elif format_name == "jsonl":
        lines = open(path, encoding="utf-8").read().splitlines()
        check(all(json.loads(line) is not None for line in lines) and len(lines) >= 30,
              "jsonl lines")
    elif format_name == "csv":
        rows = list(csv.reader(open(path, encoding="utf-8", newline="")))
        check(len(rows) == 31, f"{format_name} rows: {len(rows)}")
    elif format_name in ("letterboxd", "trakt"):
        rows = list(csv.reader(open(path, encoding="utf-8", newline=""), escapechar="\\"))
        check(len(rows) >= 1 and len({len(row) for row in rows}) == 1,
              f"{format_name} rows: {len(rows)}")
    elif format_name == "library":
        check(os.path.isdir(path) and len(listing(path)) > 30, f"library: {listing(path)[:5]}")
    elif format_name == "sqlite":
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        check(db.execute("select count(*) from movies").fetchone()[0] == 30, "sqlite rows")
        db.close()
    elif format_name == "zip":
        with zipfile.ZipFile(path) as archive:
            check(archive.testzip() is None and len(archive.namelist()) == 10, "zip entries")
    elif format_name == "xlsx":
        with zipfile.ZipFile(path) as workbook:
            check(workbook.testzip() is None and "xl/workbook.xml" in workbook.namelist(),
                  "xlsx parts")
    elif format_name == "html":
        check("</html>" in open(path, encoding="utf-8").read(), "html page")


def run_on(disk, krxexport, make_catalogs, sample):
    root = disk.mount
    name = disk.kind
    shutil.copyfile(sample, os.path.join(root, "s.krx"))
    catalog = os.path.join(root, "s.krx")
    rewrites = writes_after_a_rewrite(root)
    unicode_names = takes_names_beyond_ascii(root)
    # Every format of the registry, as krxexport --formats lists them.
    formats = [json.loads(line) for line in subprocess.run(
        [krxexport, "--formats"], check=True, capture_output=True, text=True).stdout.splitlines()]
    for entry in formats:
        if not entry["available"]:
            continue
        format_name = entry["name"]
        # A folder format writes a folder unless its name ends as an archive's.
        file_name = "out-" + format_name + (entry["endings"][0] if entry["endings"] else
                                            entry["saved_as"].strip() if entry["target"] !=
                                            "folder" else "")
        path = os.path.join(root, file_name)
        before = os.listdir(root)

        def only_the_output(what):
            check(sorted(os.listdir(root)) == sorted(before + [file_name]) and
                  not leftovers(root), f"{name} {format_name}{what}: only the output is new: "
                  f"{os.listdir(root)} {leftovers(root)}")

        first = export(krxexport, catalog, "-f", format_name, "-o", path)
        # The workbook's zip writer goes back to a part's header, and the library
        # names folders by titles: fusefat fails both, and the run must leave nothing.
        if (format_name == "xlsx" and not rewrites) or (format_name == "library" and
                                                        not unicode_names):
            check(first.returncode == 1 and sorted(os.listdir(root)) == sorted(before) and
                  not leftovers(root),
                  f"{name} {format_name}: a failed run leaves nothing: {first.stderr}")
            continue
        check(first.returncode == 0, f"{name} {format_name}: {first.stderr}")
        only_the_output("")
        check_readable(path, format_name)
        kept = contents(path)
        again = export(krxexport, catalog, "-f", format_name, "-o", path)
        check(again.returncode == 1 and "--overwrite" in again.stderr,
              f"{name} {format_name} rerun: {again.returncode} {again.stderr}")
        check(contents(path) == kept, f"{name} {format_name}: the rerun kept the output")
        only_the_output(" rerun")
        replaced = export(krxexport, catalog, "-f", format_name, "-o", path, "--overwrite")
        check(replaced.returncode == 0, f"{name} {format_name} --overwrite: {replaced.stderr}")
        check_readable(path, format_name)
        only_the_output(" --overwrite")

    # The pictures folder: new, a rerun refused, a rerun replacing.
    site = os.path.join(root, "site")
    os.mkdir(site)
    page = os.path.join(site, "index.html")
    covers = os.path.join(site, "covers")
    first = export(krxexport, catalog, "-o", page, "--pictures", covers)
    check(first.returncode == 0, f"{name} pictures: {first.stderr}")
    pictures = sorted(os.listdir(covers)) if os.path.isdir(covers) else []
    check(len(pictures) == 10 and "003 cover3.png" in pictures, f"{name} pictures: {pictures}")
    before = listing(site)
    again = export(krxexport, catalog, "-o", os.path.join(site, "other.html"), "--pictures",
                   covers)
    check(again.returncode == 1 and listing(site) == before,
          f"{name} pictures rerun: {again.stderr} {listing(site)}")
    # FAT's names are equal whatever their case: a picture of another case is the same file.
    os.rename(os.path.join(covers, "003 cover3.png"), os.path.join(covers, "003 COVER3.PNG"))
    os.unlink(os.path.join(covers, "006 cover6.png"))
    again = export(krxexport, catalog, "-o", os.path.join(site, "other.html"), "--pictures",
                   covers)
    check(again.returncode == 1 and "003 cover3.png" in again.stderr,
          f"{name} a name of another case clashes: {again.stderr}")
    check(sorted(os.listdir(covers)) == sorted(["003 COVER3.PNG"] + pictures[2:]) and
          not os.path.exists(os.path.join(site, "other.html")),
          f"{name} the refused run changed nothing: {sorted(os.listdir(covers))}")
    replaced = export(krxexport, catalog, "-o", page, "--pictures", covers, "--overwrite")
    check(replaced.returncode == 0, f"{name} pictures --overwrite: {replaced.stderr}")
    now = sorted(os.listdir(covers))
    check(len(now) == 10 and "006 cover6.png" in now and
          sum(1 for picture in now if picture.lower() == "003 cover3.png") == 1,
          f"{name} pictures --overwrite: one file for a name of either case: {now}")
    check(listing(site) == sorted(["covers", "index.html"] +
                                  [os.path.join("covers", picture) for picture in now]),
          f"{name} pictures --overwrite leaves nothing: {listing(site)}")

    # Killed outright while writing (no chance to clean up), then the next run.
    # fusefat loses a folder's files after some twenty renames over existing
    # files (the placeholders), so the pictures part runs on exFAT.
    killed_output(root, name, krxexport, make_catalogs)
    if disk.kind != "fat":
        killed_pictures(root, name, krxexport, make_catalogs)


def kill_when(run, ready):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and run.poll() is None and not ready():
        time.sleep(0.005)
    killed_midway = run.poll() is None
    run.send_signal(signal.SIGKILL)
    run.wait()
    return killed_midway


def age_temporary_files(root):
    """What a killed run left is old by the time anyone runs again: aged,
    rather than waited for."""
    for entry in listing(root):
        if os.path.basename(entry).startswith(".krx-") and entry.endswith(".tmp"):
            os.utime(os.path.join(root, entry), (time.time() - 60, time.time() - 60))


def killed_output(root, name, krxexport, make_catalogs):
    # The catalogs are read from the local disk: fusefat reads a large file slowly.
    big = os.path.join(os.path.dirname(root), "text.krx")
    subprocess.run([make_catalogs, "text", "10000", big], check=True)
    output = os.path.join(root, "killed.json")
    before = listing(root)

    def temporary_grown():
        return any(entry.startswith(".krx-") and os.path.getsize(os.path.join(root, entry)) > 0
                   for entry in os.listdir(root))
    run = subprocess.Popen([krxexport, "-q", big, "-o", output], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    check(kill_when(run, temporary_grown), f"{name}: the run ended before it could be killed")
    check(any(entry.startswith(".krx-") for entry in os.listdir(root)),
          f"{name}: the killed run left its temporary file")
    age_temporary_files(root)
    after = export(krxexport, big, "-o", output)
    check(after.returncode == 0, f"{name} the run after a killed one: {after.stderr}")
    check(sorted(set(listing(root)) - set(before)) == ["killed.json"],
          f"{name} the run after a killed one leaves nothing of it: {listing(root)}")
    os.unlink(big)


def killed_pictures(root, name, krxexport, make_catalogs):
    big = os.path.join(os.path.dirname(root), "pictures.krx")
    subprocess.run([make_catalogs, "pictures", "300", big], check=True)
    page = os.path.join(root, "killed.html")
    covers = os.path.join(root, "killed")
    os.mkdir(covers)
    before = listing(root)

    def staging_filled():
        return any(entry.startswith(".krx-pictures-") and
                   len(os.listdir(os.path.join(covers, entry))) > 20
                   for entry in os.listdir(covers))
    run = subprocess.Popen([krxexport, "-q", big, "-o", page, "--pictures", covers],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(kill_when(run, staging_filled), f"{name}: the run ended before it could be killed")
    age_temporary_files(root)
    after = export(krxexport, big, "-o", page, "--pictures", covers)
    check(after.returncode == 0, f"{name} the run after a killed one: {after.stderr}")
    pictures = os.listdir(covers)
    check(len(pictures) == 300 and not any(".krx-" in picture for picture in pictures),
          f"{name} the pictures after a killed run: {len(pictures)}")
    check(sorted(set(listing(root)) - set(before)) ==
          sorted(["killed.html"] + [os.path.join("killed", picture) for picture in pictures]),
          f"{name} the run after a killed one: only its outputs are new")
    os.unlink(big)


def run_full(disk, krxexport, make_catalogs, work):
    """A disk too small for the output: each failed run leaves it as it was."""
    name = disk.kind + " full"
    big = os.path.join(work, f"{disk.kind}-full.krx")
    subprocess.run([make_catalogs, "pictures", "200", big], check=True)
    root = disk.mount
    with open(os.path.join(root, "mine.txt"), "w") as mine:
        mine.write("the user's own file")
    before = listing(root)
    for arguments in (["-f", "sqlite", "-o", os.path.join(root, "out.db")],
                      ["-o", os.path.join(root, "out.zip")],
                      ["-o", os.path.join(root, "page.html"), "--pictures",
                       os.path.join(root, "covers")],
                      ["-o", os.path.join(root, "page.html"), "--embed-pictures"]):
        result = export(krxexport, big, *arguments)
        check(result.returncode == 1 and result.stderr.strip() != "",
              f"{name} {arguments[-1]}: fails with a message: {result.returncode}")
        check(listing(root) == before, f"{name} {arguments[-1]}: leaves nothing: {listing(root)}")
    os.unlink(big)


if __name__ == "__main__":
    main()
