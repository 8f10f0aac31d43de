#!/usr/bin/env python3
"""A pictures archive as Python's zipfile reads it, printed as one JSON object.

    read_zip.py ARCHIVE [FOLDER]

{"testzip": null or the first bad entry, "names": [in archive order],
 "stored": [...], "deflated": [...], "utf8_flagged": every entry has bit 11,
 "times": the distinct entry times, "zip64_end": a Zip64 end record is there,
 "unzip_fails": `unzip -t` finds fault (null without unzip),
 "same_as_folder": the entries' names and bytes are FOLDER's files (when given)}
"""
import json
import pathlib
import shutil
import subprocess
import sys
import zipfile


def read(archive, folder=None):
    with zipfile.ZipFile(archive) as zip_file:
        infos = zip_file.infolist()
        result = {
            "testzip": zip_file.testzip(),
            "names": [i.filename for i in infos],
            "stored": [i.filename for i in infos if i.compress_type == zipfile.ZIP_STORED],
            "deflated": [i.filename for i in infos if i.compress_type == zipfile.ZIP_DEFLATED],
            "utf8_flagged": all(i.flag_bits & 0x800 for i in infos),
            "times": sorted({"%04d-%02d-%02d %02d:%02d:%02d" % i.date_time for i in infos}),
        }
        if folder is not None:
            files = {p.name: p.read_bytes() for p in pathlib.Path(folder).iterdir()}
            result["same_as_folder"] = (sorted(files) == sorted(result["names"]) and
                                        all(zip_file.read(i) == files.get(i.filename)
                                            for i in infos))
    # The Zip64 end of central directory record, by its signature, before the
    # end record's 22 bytes and the locator's 20.
    with open(archive, "rb") as raw:
        raw.seek(0, 2)
        size = raw.tell()
        raw.seek(max(0, size - 22 - 20 - 56))
        result["zip64_end"] = b"PK\x06\x06" in raw.read()
    result["unzip_fails"] = None
    if shutil.which("unzip"):
        result["unzip_fails"] = subprocess.run(["unzip", "-tq", str(archive)],
                                               capture_output=True).returncode != 0
    return result


if __name__ == "__main__":
    print(json.dumps(read(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)))
