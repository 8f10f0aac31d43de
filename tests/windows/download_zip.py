#!/usr/bin/env python3
"""The Windows download: made by cpack, unpacked where a user keeps it, run from there.

  download_zip.py WINE BUILD_DIR CPACK SAMPLE_CATALOG [WEB_PAGE]

Makes krx-tools-VERSION-windows-x64.zip with cpack from the cross build in
BUILD_DIR, unpacks it into a folder whose path has spaces and letters of
windows-1252, checks what it holds (both programs, README.txt, LICENSE.txt,
the third-party notices, the manuals as HTML, and krx.html, the same bytes
as WEB_PAGE, where the build was given one) and runs both programs from
there under wine: krx2csv.exe and krxexport.exe from a command line, and a
catalog dropped on krxexport.exe (started alone on its console by `start`).
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def main():
    wine, build, cpack, sample = sys.argv[1:5]
    web_page = sys.argv[5] if len(sys.argv) > 5 else None
    with tempfile.TemporaryDirectory(prefix="krx-download-") as work:
        made = subprocess.run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"),
                               "-B", os.path.join(work, "cpack")], capture_output=True,
                              check=False, timeout=240)
        if made.returncode != 0:
            sys.exit(f"cpack failed: {made.stdout.decode()} {made.stderr.decode()}")
        archives = [name for name in os.listdir(os.path.join(work, "cpack"))
                    if name.endswith(".zip")]
        if not check(len(archives) == 1 and re.fullmatch(
                r"krx-tools-\d+\.\d+\.\d+-windows-x64\.zip", archives[0]), f"made {archives}"):
            sys.exit("\n".join(failures))
        top = archives[0][:-len(".zip")]
        folder = os.path.join(work, "Téléchargements de Zoë")
        with zipfile.ZipFile(os.path.join(work, "cpack", archives[0])) as archive:
            names = set(archive.namelist())
            archive.extractall(folder)
        wanted = {"krx2csv.exe", "krxexport.exe", "README.txt", "LICENSE.txt",
                  "THIRD-PARTY-NOTICES.txt", "manuals/krx2csv.html", "manuals/krxexport.html"}
        if web_page:
            wanted.add("krx.html")
        check({f"{top}/{name}" for name in wanted} <= names, f"the zip holds {sorted(names)}")
        check(web_page or f"{top}/krx.html" not in names, "the zip holds a krx.html of its own")
        home = os.path.join(folder, top)

        def text(name):
            with open(os.path.join(home, name), "rb") as f:
                return f.read().decode("utf-8")

        readme = text("README.txt")
        check("\r\n" in readme and "\n" not in readme.replace("\r\n", ""),
              "README.txt has no Windows line ends")
        for words in ("krxexport.exe", "NAME.xlsx", "NAME\\index.html", "Documents",
                      "krxexport --help"):
            check(words in readme, f"README.txt does not say {words!r}")
        check(("krx.html" in readme) == bool(web_page),
              "README.txt and the zip disagree on krx.html")
        if web_page and f"{top}/krx.html" in names:
            with open(web_page, "rb") as built, open(os.path.join(home, "krx.html"), "rb") as kept:
                check(built.read() == kept.read(), "the zip's krx.html is not the web build's")
        notices = text("THIRD-PARTY-NOTICES.txt")
        for library in ("SQLite", "libxlsxwriter", "zlib", "RapidJSON", "CLI11", "mingw-w64"):
            check(library in notices, f"the notices do not name {library}")
        if web_page:
            # What krx.html has compiled in, with the licences' own words.
            page_part = notices[notices.find("krx.html, the page"):]
            for words in ("SQLite", "libxlsxwriter", "zlib", "RapidJSON", "ICU", "UNICODE",
                          "emscripten", "musl", "Permission is hereby granted"):
                check(words in page_part, f"the notices of krx.html do not hold {words!r}")
            check("About and licences" in text("krx.html"), "krx.html names no licence")
        check("MIT" in text("LICENSE.txt"), "LICENSE.txt is not the licence")
        for manual in ("krx2csv", "krxexport"):
            page = text(f"manuals/{manual}.html")
            check(page.lstrip().lower().startswith("<!doctype html") and manual in page,
                  f"manuals/{manual}.html is not its manual as HTML")
            # For cmd: examples in double quotes, the regional settings, no LC_*.
            examples = re.findall(r'<div class="Bd Bd-indent"><code class="Li">(.*?)</code>',
                                  page, re.S)
            check(examples and not any("'" in e or "&#39;" in e for e in examples),
                  f"manuals/{manual}.html has examples in single quotes")
            check("regional settings" in page and "LC_" not in page,
                  f"manuals/{manual}.html speaks of LC_* variables")
        check("Drop a catalog" in text("manuals/krxexport.html"),
              "krxexport's manual does not describe the drop")

        def run(*arguments):
            return subprocess.run([wine, *arguments], cwd=home, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=240, check=False)

        helped = run("krxexport.exe", "--help")
        help_text = helped.stdout.decode("utf-8", "replace")
        check(helped.returncode == 0 and "xlsx" in help_text and "sqlite" in help_text,
              f"krxexport.exe --help: {helped.returncode} {help_text[:200]!r}")
        check("Debian" not in help_text and "not in this build" not in help_text,
              "krxexport.exe --help names Debian or a format it lacks")

        catalog = os.path.join(home, "Filmsammlung.krx")
        with open(sample, "rb") as source, open(catalog, "wb") as copy:
            copy.write(source.read())
        converted = run("krx2csv.exe", "Filmsammlung.krx", "Filmsammlung.csv")
        csv_path = os.path.join(home, "Filmsammlung.csv")
        check(converted.returncode == 0 and os.path.isfile(csv_path)
              and open(csv_path, "rb").read().count(b"\r\n") > 10,
              f"krx2csv.exe from the download: {converted.returncode} "
              f"{converted.stderr.decode(errors='replace')}")
        exported = run("krxexport.exe", "-o", "Filmsammlung.db", "Filmsammlung.krx")
        check(exported.returncode == 0 and os.path.isfile(os.path.join(home, "Filmsammlung.db")),
              f"krxexport.exe -o Filmsammlung.db: {exported.returncode} "
              f"{exported.stderr.decode(errors='replace')}")
        dropped = subprocess.run([wine, "start", "/wait", "/unix",
                                  os.path.join(home, "krxexport.exe"), catalog], cwd=work,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=240,
                                 check=False)
        check(dropped.returncode == 0
              and os.path.isfile(os.path.join(home, "Filmsammlung.xlsx"))
              and os.path.isfile(os.path.join(home, "Filmsammlung", "index.html")),
              f"a drop in the download's folder wrote {sorted(os.listdir(home))}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{archives[0]}: complete, and both programs run from {folder!r}")


if __name__ == "__main__":
    main()
