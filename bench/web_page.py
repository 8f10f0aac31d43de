#!/usr/bin/env python3
"""krx.html in headless Chromium: how long a chosen catalog takes until its
collection page shows the first titles, and how much memory Chromium's
processes reach on the way.

    bench/web_page.py --page build-web/krx.html \
        --make-bench-catalogs build/bench/make_bench_catalogs [--runs 3] \
        [--catalog KIND:COUNT ...] [WORK]

The catalogs (make_bench_catalogs, written into WORK, default /tmp/krx-web-bench,
and removed afterwards): by default `mixed:20000` (20,000 movies of format
4.1, every third with a cover of 1 to 8 KB, 52 MB) and `pictures:20000`
(20,000 movies with 50 KB covers, about 1 GB). For each run a new headless
Chromium (Debian package chromium; python3-websocket) opens krx.html from
file:, the catalog is chosen in its file button (DOM.setFileInputFiles), and
it prints:

- page written: from choosing the file until the worker has written the
  collection page (the save buttons show);
- first titles: until the frame's page shows its count and its first cards;
  both by the wall clock, polled every 20 ms;
- peak memory: the highest resident set (VmHWM in /proc) of each of
  Chromium's processes by type (SystemInfo.getProcessInfo), the renderers
  apart (the largest is krx.html's, whose Web Worker runs the program; the
  frame's page has a renderer of its own), and their sum.

Also the size of krx.html. Not a test: nothing here passes or fails.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "export", "html"))
import chromium  # noqa: E402


def frame_value(browser, page, expression):
    """`expression` in the collection page's frame (a target of its own), or None."""
    source = page.evaluate("document.getElementById('collection').src")
    targets = [t for t in browser.call("Target.getTargets")["targetInfos"]
               if source and t["type"] == "iframe" and t["url"] == source]
    if not targets:
        return None
    session = browser.call("Target.attachToTarget", targetId=targets[0]["targetId"],
                           flatten=True)["sessionId"]
    try:
        result = browser.call("Runtime.evaluate", session, expression=expression,
                              returnByValue=True)
    finally:
        browser.call("Target.detachFromTarget", sessionId=session)
    return result["result"].get("value")


def peak_memory(browser):
    """{process type: [VmHWM in MiB, ...]} of Chromium's processes now."""
    peaks = {}
    for process in browser.call("SystemInfo.getProcessInfo")["processInfo"]:
        try:
            with open("/proc/%d/status" % process["id"]) as status:
                kib = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
        except (OSError, StopIteration):
            continue
        peaks.setdefault(process["type"], []).append(kib / 1024)
    return peaks


def one_run(page_path, catalog):
    with chromium.Chromium(1280, 900) as browser:
        page = browser.open("file://" + os.path.abspath(page_path))
        node = page.call("DOM.querySelector", selector="#file",
                         nodeId=page.call("DOM.getDocument")["root"]["nodeId"])["nodeId"]
        start = time.monotonic()
        page.call("DOM.setFileInputFiles", files=[os.path.abspath(catalog)], nodeId=node)
        written = titles = None
        deadline = start + 900
        while time.monotonic() < deadline:
            if written is None and page.evaluate("!document.getElementById('save').hidden"):
                written = time.monotonic() - start
            if written is not None and frame_value(
                    browser, page, "!!(document.getElementById('count') && "
                    "document.getElementById('count').textContent && "
                    "document.querySelector('.card .title'))"):
                titles = time.monotonic() - start
                break
            status = page.evaluate("document.getElementById('status').textContent")
            if status.endswith("could not be read."):
                break
            time.sleep(0.02)
        status = page.evaluate("document.getElementById('status').textContent")
        messages = page.evaluate("document.getElementById('messages').textContent")
        return written, titles, peak_memory(browser), status, messages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--make-bench-catalogs", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--catalog", action="append",
                        help="KIND:COUNT for make_bench_catalogs (repeatable)")
    parser.add_argument("work", nargs="?", default="/tmp/krx-web-bench")
    options = parser.parse_args()
    if not chromium.find_chromium():
        sys.exit("bench: chromium not found (Debian package chromium)")
    os.makedirs(options.work, exist_ok=True)
    print("krx.html: %s, %.2f MB" % (options.page, os.path.getsize(options.page) / 1e6))
    for wanted in options.catalog or ["mixed:20000", "pictures:20000"]:
        kind, count = wanted.split(":")
        catalog = os.path.join(options.work, "%s-%s.krx" % (kind, count))
        subprocess.run([options.make_bench_catalogs, kind, count, catalog]
                       + (["41"] if kind == "mixed" else []), check=True)
        try:
            print("%s: %s movies, %.1f MB" % (wanted, count, os.path.getsize(catalog) / 1e6))
            results = [one_run(options.page, catalog) for _ in range(options.runs)]
        finally:
            os.remove(catalog)
        for written, titles, peaks, status, messages in results:
            renderers = sorted(peaks.get("renderer", []), reverse=True)
            print("  page written %s, first titles %s; peak MiB: renderers %s, browser %s, "
                  "total %.0f; %s%s" % (
                      "%.2f s" % written if written is not None else "never",
                      "%.2f s" % titles if titles is not None else "never",
                      ", ".join("%.0f" % r for r in renderers),
                      ", ".join("%.0f" % b for b in peaks.get("browser", [])),
                      sum(sum(v) for v in peaks.values()), status,
                      " (%s)" % messages.strip()[:200] if messages.strip() else ""))
        done = [r for r in results if r[1] is not None]
        if done:
            print("  median: page written %.2f s, first titles %.2f s, largest renderer "
                  "%.0f MiB, total %.0f MiB" % (
                      statistics.median(r[0] for r in done),
                      statistics.median(r[1] for r in done),
                      statistics.median(max(r[2].get("renderer", [0])) for r in done),
                      statistics.median(sum(sum(v) for v in r[2].values()) for r in done)))


if __name__ == "__main__":
    main()
