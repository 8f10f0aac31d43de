#!/usr/bin/env python3
"""krx.html in headless Chromium, opened from file:, driven over the DevTools
protocol: a catalog chosen in its file button (DOM.setFileInputFiles), the
collection page it shows with every title and cover, and the JSON, CSV,
SQLite and pictures' archive it saves, equal to the Linux build's; no request
leaves the page.
The catalogs: the sample, a generated one of 20,000 movies, and one whose
text runs across the end of the slice of the file the worker reads at once.

    page_test.py KRX_HTML NATIVE_BUILD WORK
"""
import json
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "export" / "html"))
import chromium  # noqa: E402

PAGE, NATIVE, WORK = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
SOURCE = pathlib.Path(__file__).resolve().parents[2]
SKIP = 77
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def native(catalog, fmt, output):
    env = {"LC_ALL": "C", "PATH": "/usr/bin:/bin"}
    subprocess.run([str(NATIVE / "krxexport"), "-q", "--overwrite", "-f", fmt, "-o", str(output),
                    str(catalog)],
                   check=True, env=env)
    return output


def database_contents(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    db.text_factory = bytes
    rows = []
    for kind, name, sql in db.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name"):
        rows.append((kind, name, sql))
        if kind == b"table":
            rows += [tuple(r) for r in db.execute(f'SELECT * FROM "{name.decode()}"')]
    db.close()
    return rows


def frame_evaluate(page, expression):
    """The value of `expression` in the collection page's frame, a target of
    its own (a blob: page), or None before it is there."""
    source = page.evaluate("document.getElementById('collection').src")
    browser = page.browser
    targets = [t for t in browser.call("Target.getTargets")["targetInfos"]
               if t["type"] == "iframe" and t["url"] == source]
    if not targets:
        return None
    session = browser.call("Target.attachToTarget", targetId=targets[0]["targetId"],
                           flatten=True)["sessionId"]
    result = browser.call("Runtime.evaluate", session, expression=expression,
                          returnByValue=True, awaitPromise=True)
    browser.call("Target.detachFromTarget", sessionId=session)
    return result["result"].get("value")


# Scrolls the collection page down by nearly a screen at a time from `from`,
# for at most `steps` screens, and resolves with each card on the screen: its
# movie's place, its title and its cover's width once decoded (0 without a
# cover, -1 for one that was not loaded within 4 s), and where it stopped
# (null at the end).
SCROLL_THROUGH = """
(async (from, steps) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const loaded = (img) => img.complete ? null : new Promise((resolve) => {
    img.addEventListener('load', resolve);
    img.addEventListener('error', resolve);
    setTimeout(resolve, 4000);
  });
  const seen = {};
  let y = from;
  for (let step = 0; step < steps; ++step, y += Math.max(1, innerHeight - 40)) {
    window.scrollTo(0, y);
    await frame();
    const cards = Array.from(document.querySelectorAll('.card')).filter((card) => {
      const box = card.getBoundingClientRect();
      return box.bottom > 0 && box.top < innerHeight;
    });
    await Promise.all(cards.map((card) => card.querySelector('img')).filter((img) => img)
      .map(loaded));
    for (const card of cards) {
      const img = card.querySelector('img');  // a cover the page could not show is a tile
      seen[card.dataset.place] = [card.querySelector('.title').textContent,
        img ? (img.complete && img.naturalWidth > 0 ? img.naturalWidth : -1) : 0];
    }
    if (y >= document.documentElement.scrollHeight - innerHeight) return [seen, null];
  }
  return [seen, y];
})(%d, %d)
"""


def scroll_through(page):
    """Every card drawn while the collection page is scrolled from its top to
    its end, {place: [title, cover width]}, or up to the first cover not shown."""
    seen = {}
    at = 0
    while at is not None:
        cards, at = frame_evaluate(page, SCROLL_THROUGH % (at, 10))
        seen.update(cards)
        if any(width < 0 for _, width in cards.values()):
            break
    return seen


def title_of(movie):
    """A card's title as the page shows it."""
    title = movie.get("OriginalTitle") or movie.get("TranslatedTitle") or \
        movie.get("FormattedTitle") or ""
    return title.replace("\r\n", "\n").replace("\r", "\n") or "Untitled"


def downloaded(browser, folder, name, timeout=120):
    deadline = time.monotonic() + timeout
    path = folder / name
    while time.monotonic() < deadline:
        done = [e for e in browser.events if e.get("method") == "Browser.downloadProgress"
                and e["params"].get("state") == "completed"]
        if path.exists() and done and not any(folder.glob("*.crdownload")):
            return path
        browser.call("Browser.getVersion")  # reads the events that came meanwhile
        time.sleep(0.1)
    raise TimeoutError(name)


def test_catalog(browser, catalog, label):
    downloads = WORK / "downloads" / label
    shutil.rmtree(downloads, ignore_errors=True)
    downloads.mkdir(parents=True)
    browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(downloads),
                 eventsEnabled=True)
    page = browser.open(PAGE.as_uri())
    page.call("Emulation.setLocaleOverride", locale="en-US")
    page.evaluate("document.getElementById('locale').value = 'en_US'")
    node = page.call("DOM.querySelector", selector="#file",
                     nodeId=page.call("DOM.getDocument")["root"]["nodeId"])["nodeId"]
    page.call("DOM.setFileInputFiles", files=[str(catalog)], nodeId=node)
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    messages = page.evaluate("document.getElementById('messages').textContent")
    check(messages == "", f"{label}: the page said {messages!r}")

    expected = json.loads(native(catalog, "json", WORK / f"{label}.json").read_bytes())
    movies = expected["movies"] if isinstance(expected, dict) else expected
    # The page counts every movie, and scrolled through from the top to the
    # end it draws every movie's card once on the screen, with its title and,
    # for a movie with a picture, its cover decoded.
    count = f"{len(movies)} {'movie' if len(movies) == 1 else 'movies'}"
    page.wait_for("document.getElementById('collection').src")
    shown = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and shown != count:
        shown = frame_evaluate(page, "document.getElementById('count') && "
                               "document.getElementById('count').textContent.replace(/[^0-9a-z ]/g, '')")
        time.sleep(0.1)
    check(shown == count, f"{label}: the page counts {shown!r}, not {count!r}")
    seen = scroll_through(page)
    expected_cards = {str(place): (title_of(movie), bool(movie.get("picture")))
                      for place, movie in enumerate(movies, 1)}
    missing = expected_cards.keys() - seen.keys()
    check(not missing, f"{label}: {len(missing)} movies never drawn, such as {sorted(missing)[:5]}")
    wrong = [(place, seen[place], expected_cards[place]) for place in seen
             if place not in expected_cards or seen[place][0] != expected_cards[place][0]
             or (seen[place][1] != 0) != expected_cards[place][1] or seen[place][1] < 0]
    check(not wrong, f"{label}: {len(wrong)} cards with another title or cover (drawn, "
          f"expected; -1 a cover not shown), such as {wrong[:5]}")

    for fmt, ending in (("json", "json"), ("csv", "csv"), ("sqlite", "db"), ("zip", "zip")):
        page.click(f"#save button[data-format='{fmt}']")
        saved = downloaded(browser, downloads, f"{catalog.stem}.{ending}")
        reference = native(catalog, fmt, WORK / f"{label}-native.{ending}")
        if ending == "db":
            check(database_contents(saved) == database_contents(reference),
                  f"{label}: the saved database differs")
        else:
            check(saved.read_bytes() == reference.read_bytes(), f"{label}: the saved {fmt} differs")
        page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")

    urls = [r["request"]["url"] for r in page.recorded("Network.requestWillBeSent")]
    check(all(u.split(":")[0] in ("file", "blob", "data") for u in urls),
          f"{label}: requests beyond the machine: {[u for u in urls if not u.startswith(('file:', 'blob:', 'data:'))]}")
    check(not page.recorded("Runtime.exceptionThrown"),
          f"{label}: exceptions {page.recorded('Runtime.exceptionThrown')}")


SLICE = 8 * 1024 * 1024  # the worker's slice of the file (src/web/worker.js)


def catalog_past_slice(path):
    """A catalog a little larger than the worker's slice whose one movie's
    text runs across the slice's end: the program reads that text in one
    read from an offset within the first slice into the second."""
    subprocess.run([str(NATIVE / "bench" / "make_bench_catalogs"), "bigtext", "8", str(path)],
                   check=True, capture_output=True)
    size = path.stat().st_size
    if not SLICE < size < SLICE + 1024 * 1024:
        raise RuntimeError(f"{path}: {size} bytes, not just past {SLICE}")
    return path


def main():
    if not chromium.find_chromium():
        print("skipped: chromium not found (Debian package chromium, or set KRX_CHROMIUM)")
        return SKIP
    WORK.mkdir(parents=True, exist_ok=True)
    generated = WORK / "v41-20000.krx"
    subprocess.run([str(NATIVE / "bench" / "make_bench_catalogs"), "mixed", "20000",
                    str(generated), "41"], check=True, capture_output=True)
    past_slice = catalog_past_slice(WORK / "bigtext-past-slice.krx")
    with chromium.Chromium() as browser:
        for catalog, label in ((SOURCE / "examples" / "sample.krx", "sample"),
                               (generated, "generated"), (past_slice, "past-slice")):
            try:
                test_catalog(browser, catalog, label)
            except Exception as error:  # a broken page is a failed test, not a crash
                failures.append(f"{label}: {error!r}")
                print(f"FAIL: {label}: {error!r}")
    print(f"page_test: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
