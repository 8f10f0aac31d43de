#!/usr/bin/env python3
"""A media-server library (a folder, or a zip of the same tree) read back as the
players would, printed as one JSON object; exits 1 with the reason when any
file breaks the rules a library holds to.

    read_library.py LIBRARY

Every .nfo and .disc is parsed by Python's expat (xml.etree), strict XML 1.0
in UTF-8. Every name must be legal on Windows, macOS and Linux: no
<>:"/\\|?*, no control character, no trailing dot or blank, no leading dot, no
device name (CON, NUL, COM1 ...), at most 255 UTF-16 units, and the path
inside the library at most 200; names in one folder distinct ignoring case.

{"folders": {NAME: {"files": [sorted], "stub": NAME, "stub_title", "message",
 "nfo": {element: [texts]}, "actors": [names], "uniqueids": {type: [id, default]},
 "poster": NAME, "poster_sha256"}}, "digests": {path: sha256}}
"""
import hashlib
import io
import json
import re
import sys
import unicodedata
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    p + str(n) for p in ("COM", "LPT") for n in range(10)}
FORBIDDEN = re.compile(r'[<>:"/\\|?*\x00-\x1f\x7f]')


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def check_name(name, where):
    if not name or FORBIDDEN.search(name):
        fail("%s: an illegal name %r" % (where, name))
    if name[-1] in " ." or name[0] in " .":
        fail("%s: a name with a leading or trailing dot or blank %r" % (where, name))
    if name.split(".")[0].rstrip(" .").upper() in DEVICES:
        fail("%s: a device name %r" % (where, name))
    if len(name.encode("utf-16-le")) // 2 > 255:
        fail("%s: a name too long %r" % (where, name))


def files_of(library):
    """The library's files as {relative path: bytes}."""
    path = Path(library)
    if path.is_file():
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None:
                fail("a damaged entry")
            return {i.filename: archive.read(i) for i in archive.infolist()}
    files = {}
    for item in sorted(path.rglob("*")):
        relative = item.relative_to(path).as_posix()
        if item.is_symlink():
            fail("a link %r" % relative)
        if item.is_file():
            files[relative] = item.read_bytes()
    return files


def parse(data, where):
    if not data.startswith(b'<?xml version="1.0" encoding="UTF-8"'):
        fail("%s: no UTF-8 XML declaration" % where)
    try:
        data.decode("utf-8", errors="strict")
        return ElementTree.parse(io.BytesIO(data)).getroot()
    except (UnicodeDecodeError, ElementTree.ParseError) as error:
        fail("%s: %s" % (where, error))


def main():
    files = files_of(sys.argv[1])
    folders = {}
    for relative in files:
        parts = relative.split("/")
        if len(parts) != 2:
            fail("%r is not a movie folder's file" % relative)
        if len(relative) > 200:
            fail("a path too long: %r" % relative)
        for part in parts:
            check_name(part, relative)
        folders.setdefault(parts[0], []).append(parts[1])
    seen = {}
    for folder, names in folders.items():
        key = unicodedata.normalize("NFC", folder).casefold()
        if key in seen:
            fail("%r and %r differ only in case" % (seen[key], folder))
        seen[key] = folder
    result = {"folders": {}, "digests": {
        path: hashlib.sha256(data).hexdigest() for path, data in files.items()}}
    for folder, names in folders.items():
        entry = {"files": sorted(names)}
        stubs = [n for n in names if n.endswith(".disc")]
        nfos = [n for n in names if n.endswith(".nfo")]
        posters = [n for n in names if n.startswith("poster.")]
        if len(stubs) != 1 or len(nfos) != 1 or len(names) != 2 + len(posters):
            fail("%r does not hold one stub, one NFO and a poster: %r" % (folder, names))
        stub, nfo = stubs[0], nfos[0]
        if nfo[:-4] != stub[:-5] or not stub.startswith(folder + "."):
            fail("%r: the NFO %r is not named after the stub %r" % (folder, nfo, stub))
        root = parse(files[folder + "/" + stub], stub)
        if root.tag != "discstub":
            fail("%r: the stub is <%s>" % (stub, root.tag))
        entry["stub"] = stub
        entry["stub_title"] = root.findtext("title")
        entry["message"] = root.findtext("message")
        root = parse(files[folder + "/" + nfo], nfo)
        if root.tag != "movie":
            fail("%r: the NFO is <%s>" % (nfo, root.tag))
        elements = {}
        for child in root:
            if child.tag in ("actor", "uniqueid"):
                continue
            elements.setdefault(child.tag, []).append(child.text or "")
        entry["nfo"] = elements
        entry["actors"] = [a.findtext("name") for a in root.findall("actor")]
        entry["uniqueids"] = {u.get("type"): [u.text, u.get("default") == "true"]
                              for u in root.findall("uniqueid")}
        if posters:
            entry["poster"] = posters[0]
            entry["poster_sha256"] = result["digests"][folder + "/" + posters[0]]
        result["folders"][folder] = entry
    json.dump(result, sys.stdout, ensure_ascii=False, sort_keys=True)


main()
