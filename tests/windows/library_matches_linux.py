#!/usr/bin/env python3
"""krxexport.exe writes the same media server's library as the Linux build,
names included: as a folder and as a zip, from the sample catalog and from the
catalog of hostile titles (make_library_catalog).

  library_matches_linux.py EMULATOR KRXEXPORT_EXE LINUX_BUILD SOURCE_DIR

Each library is read back by tests/export/read_library.py (every NFO and stub
parsed by expat, every name legal on Windows, macOS and Linux and distinct
ignoring case), and its files' paths and bytes compared with the Linux
build's. Wine's exit status is not trusted alone: the tree itself must be whole.
"""
import json
import os
import subprocess
import sys
import tempfile


def read(source, library):
    run = subprocess.run([sys.executable, os.path.join(source, "tests/export/read_library.py"),
                          library], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"{library}: {run.stderr.strip()}")
    return json.loads(run.stdout)["digests"]


def main():
    emulator, program, linux, source = sys.argv[1:5]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        hostile = os.path.join(work, "hostile.krx")
        subprocess.run([os.path.join(linux, "tests", "make_library_catalog"), hostile],
                       check=True)
        catalogs = {"sample": os.path.join(source, "examples", "sample.krx"), "hostile": hostile}
        for name, catalog in catalogs.items():
            for output in ("library", "library.zip"):
                trees = {}
                for build, command in (("linux", [os.path.join(linux, "krxexport")]),
                                       ("windows", [emulator, program])):
                    folder = os.path.join(work, build, name, output.replace(".", "-"))
                    os.makedirs(folder, exist_ok=True)
                    target = os.path.join(folder, output)
                    run = subprocess.run(command + ["-f", "library", "--codepage",
                                                    "windows-1252", "-o", target, catalog],
                                         capture_output=True, timeout=240, check=False)
                    stderr = run.stderr.decode("utf-8", "replace")
                    if run.returncode != 0 or stderr:
                        sys.exit(f"{build} {name} {output} failed ({run.returncode}): {stderr}")
                    trees[build] = read(source, target)
                    # Nothing beside it: no staging folder, no lock left.
                    if os.listdir(folder) != [output]:
                        failures.append(f"{build} {name}: {sorted(os.listdir(folder))}")
                if trees["windows"] != trees["linux"]:
                    only = sorted(set(trees["windows"]) ^ set(trees["linux"]))[:5]
                    failures.append(f"{name} {output}: the trees differ, such as {only}")
                else:
                    print(f"{name} {output}: {len(trees['linux'])} files as the Linux build's")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
