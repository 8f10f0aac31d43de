#!/usr/bin/env python3
"""krx.html in headless Chromium, opened from file:, driven over the DevTools
protocol: a catalog chosen in its file button (DOM.setFileInputFiles), the
collection page it shows with every title and cover, and the JSON, CSV,
SQLite and pictures' archive it saves, equal to the Linux build's, as
downloads, and JSON and SQLite into a file the user picks; the progress it
shows while reading; no request leaves the page. The catalogs: the sample,
a generated one of 20,000 movies, and one whose text runs across the end of
the slice of the file the worker reads at once; the sample's JSON again with
the parts of the output cut at and around its own size. And the page by
keyboard and as a screen reader reads it: the order Tab takes, the focus
seen, every control named, the focus in the collection once it opens, and a
failure in an alert.

    page_test.py KRX_HTML NATIVE_BUILD WORK
"""
import hashlib
import json
import pathlib
import re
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


# What the page shows while it works, as it changes: the status's text, the
# progress bar's value and maximum, whether the status is busy.
WATCH_PROGRESS = """
window.progressSeen = [];
(() => {
  const status = document.getElementById('status'), bar = document.getElementById('progress');
  new MutationObserver(() => progressSeen.push([status.textContent, bar.hidden ? null : bar.value,
      bar.max, status.getAttribute('aria-busy')]))
    .observe(document.body, {subtree: true, childList: true, characterData: true,
                             attributes: true});
})();
"""


def check_progress(page, label, size, movies):
    """While the page read the catalog it said so, busy, with the movies and
    bytes read: bytes never fewer than before, ending at the file's size,
    and the movies ending at their count; then it said it was open."""
    seen = page.evaluate("progressSeen")
    shown = [s for s in seen if s[3] == "true" and s[1] is not None]
    check(bool(shown), f"{label}: no progress shown: {seen[:5]}")
    if not shown:
        return
    pattern = re.compile(r"Reading \S+: ([0-9,]+) movies?, [0-9.,]+ of [0-9.,]+ [KM]B$")
    counts = [pattern.match(s[0]) for s in shown]
    check(all(counts), f"{label}: progress in other words: {[s[0] for s in shown][:3]}")
    byte_counts = [s[1] for s in shown]
    check(byte_counts == sorted(byte_counts) and byte_counts[-1] == size and
          all(s[2] == size for s in shown), f"{label}: bytes read {byte_counts} of {size}")
    if all(counts):
        last = int(counts[-1].group(1).replace(",", ""))
        check(last == movies, f"{label}: {last} movies read of {movies}")
    check(seen[-1][0].endswith(" is open.") and seen[-1][3] is None,
          f"{label}: after reading, the status said {seen[-1]}")


# A file the user picked, as the File System Access API gives it, keeping
# what is written in memory: each write's size, and the whole once closed.
# Each write takes a while, as on a disk; the one at picked.failAt fails.
PICKED_FILE = """
window.picked = {writes: [], closed: null, aborted: false, failAt: -1};
window.showSaveFilePicker = (options) => Promise.resolve({
  name: options.suggestedName,
  createWritable: () => Promise.resolve({
    parts: [],
    write(blob) {  // a Blob or bytes
      return new Promise(done => setTimeout(done, 5)).then(() => {
        if (picked.writes.length === picked.failAt) throw new DOMException('The disk is full.');
        picked.writes.push(blob instanceof Blob ? blob.size : blob.byteLength);
        this.parts.push(blob);
      });
    },
    close() {
      const whole = new Blob(this.parts);
      return whole.arrayBuffer().then(b => crypto.subtle.digest('SHA-256', b)).then(d => {
        picked.closed = [whole.size, Array.from(new Uint8Array(d),
            x => x.toString(16).padStart(2, '0')).join('')];
      });
    },
    abort() { picked.aborted = true; return Promise.resolve(); },
  }),
});
"""


def save_to_picked_file(page, fmt):
    """Saves in `fmt` into a picked file: its size and SHA-256, and the size
    of each write."""
    page.evaluate(PICKED_FILE)
    page.click(f"#save button[data-format='{fmt}']")
    page.wait_for("picked.closed || picked.aborted", timeout=120)
    page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
    return page.evaluate("picked.closed"), page.evaluate("picked.writes")


def parts_of(size, chunk):
    """The sizes of the parts a sequential output of `size` bytes is handed
    on in: full chunks, then the rest if any."""
    return [chunk] * (size // chunk) + ([size % chunk] if size % chunk else [])


def digest(path):
    data = path.read_bytes()
    return [len(data), hashlib.sha256(data).hexdigest()]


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
    page.evaluate(WATCH_PROGRESS)
    page.call("DOM.setFileInputFiles", files=[str(catalog)], nodeId=node)
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    messages = page.evaluate("document.getElementById('messages').textContent")
    check(messages == "", f"{label}: the page said {messages!r}")

    expected = json.loads(native(catalog, "json", WORK / f"{label}.json").read_bytes())
    movies = expected["movies"] if isinstance(expected, dict) else expected
    check_progress(page, label, catalog.stat().st_size, len(movies))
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

    # As a download, where the browser has no file picker.
    page.evaluate("window.showSaveFilePicker = undefined")
    saved_files = {}
    for fmt, ending in (("json", ".json"), ("csv", ".csv"), ("sqlite", ".db"),
                        ("zip", " covers.zip"), ("trakt", " trakt.csv")):
        page.click(f"#save button[data-format='{fmt}']")
        saved = downloaded(browser, downloads, f"{catalog.stem}{ending}")
        saved_files[fmt] = saved
        reference = native(catalog, fmt, WORK / f"{label}-native{ending.replace(' ', '-')}")
        if fmt == "sqlite":
            check(database_contents(saved) == database_contents(reference),
                  f"{label}: the saved database differs")
        else:
            check(saved.read_bytes() == reference.read_bytes(), f"{label}: the saved {fmt} differs")
        page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
    # Letterboxd's parts, one download each, as the Linux build's parts.
    page.click("#save button[data-format='letterboxd']")
    reference = native(catalog, "letterboxd", WORK / f"{label}-native letterboxd.csv")
    for number in range(1, 100):
        suffix = "" if number == 1 else f"-{number}"
        part = reference.with_name(f"{label}-native letterboxd{suffix}.csv")
        if not part.exists():
            break
        saved = downloaded(browser, downloads, f"{catalog.stem} letterboxd{suffix}.csv")
        check(saved.read_bytes() == part.read_bytes(), f"{label}: letterboxd part {number} differs")
    page.wait_for("document.getElementById('status').textContent.endsWith(' saved.')")
    # Into a file the user picks: the JSON as it is written, in parts of the
    # page's chunk size; the database, which is written in place, once whole,
    # as the download above (whose contents are the native database's).
    chunk = int(page.evaluate("document.getElementById('save').dataset.chunkBytes"))
    reference = WORK / f"{label}-native.json"
    size = reference.stat().st_size
    for fmt, expected_file, parts in (
            ("json", reference, parts_of(size, chunk)),
            ("sqlite", saved_files.get("sqlite"), None)):
        closed, writes = save_to_picked_file(page, fmt)
        check(expected_file is not None and closed == digest(expected_file),
              f"{label}: the {fmt} written to the picked file differs")
        check(parts is None and len(writes) == 1 or writes == parts,
              f"{label}: the picked {fmt} file's writes: {writes}")

    urls = [r["request"]["url"] for r in page.recorded("Network.requestWillBeSent")]
    check(all(u.split(":")[0] in ("file", "blob", "data") for u in urls),
          f"{label}: requests beyond the machine: {[u for u in urls if not u.startswith(('file:', 'blob:', 'data:'))]}")
    check(not page.recorded("Runtime.exceptionThrown"),
          f"{label}: exceptions {page.recorded('Runtime.exceptionThrown')}")


def test_chunks(browser, catalog):
    """The sample's JSON with the output's parts cut at chunk sizes around
    its own size (one part, two parts, one byte short of one), inside one of
    its multi-byte characters and at many places: the file picked and the
    download hold the native bytes, the picked one written part by part."""
    reference = native(catalog, "json", WORK / "chunks-native.json")
    data = reference.read_bytes()
    size = len(data)
    multibyte = next(i for i, b in enumerate(data) if b >= 0xC0)  # a character's first byte
    page = browser.open(PAGE.as_uri())
    page.evaluate("document.getElementById('locale').value = 'en_US'")
    node = page.call("DOM.querySelector", selector="#file",
                     nodeId=page.call("DOM.getDocument")["root"]["nodeId"])["nodeId"]
    page.call("DOM.setFileInputFiles", files=[str(catalog)], nodeId=node)
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    downloads = WORK / "downloads" / "chunks"
    for chunk in (size, size - 1, size + 1, multibyte + 1, 1000):
        page.evaluate(f"document.getElementById('save').dataset.chunkBytes = {chunk}")
        closed, writes = save_to_picked_file(page, "json")
        parts = parts_of(size, chunk)
        check(closed == digest(reference) and writes == parts,
              f"chunks of {chunk}: {closed} in writes {writes}, not {parts}")
        shutil.rmtree(downloads, ignore_errors=True)
        downloads.mkdir(parents=True)
        browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(downloads),
                     eventsEnabled=True)
        browser.events.clear()
        page.evaluate("window.showSaveFilePicker = undefined")
        page.click("#save button[data-format='json']")
        saved = downloaded(browser, downloads, f"{catalog.stem}.json")
        check(saved.read_bytes() == data, f"chunks of {chunk}: the download differs")
        page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
    # A disk that fails at the second part: the file is left as it was, and
    # the page says why.
    page.evaluate(PICKED_FILE + "; picked.failAt = 1")
    page.click("#save button[data-format='json']")
    page.wait_for("document.getElementById('status').textContent.endsWith('could not be written.')")
    said = page.evaluate("document.getElementById('messages').textContent")
    check(page.evaluate("picked.aborted && !picked.closed") and
          said == f"{catalog.stem}.json could not be written: The disk is full.",
          f"a failing disk: {page.evaluate('picked')}, the page said {said!r}")


def accessible_nodes(page):
    """The page's accessibility tree (its frame's nodes left out), those not
    ignored: (role, name, focusable) each."""
    nodes = page.call("Accessibility.getFullAXTree")["nodes"]
    result = []
    for node in nodes:
        if node.get("ignored"):
            continue
        properties = {p["name"]: p["value"].get("value") for p in node.get("properties", [])}
        result.append((node.get("role", {}).get("value"), node.get("name", {}).get("value", ""),
                       bool(properties.get("focusable"))))
    return result


# Where the focus is: the element's id (or tag), and whether its focus is seen.
FOCUSED = """(() => {
  const e = document.activeElement, style = getComputedStyle(e);
  return [e.id || e.tagName, style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0];
})()"""


def tab_order(page, count):
    """Where Tab goes, `count` times from the page's heading. In the frame,
    the focus is on the collection page's first control, seen there."""
    page.evaluate("document.activeElement.blur()")
    page.click("h1")  # where the next Tab starts from
    stops = []
    for _ in range(count):
        page.key("Tab", key_code=9)
        try:  # the focus reaches the frame, a process of its own, a little later
            page.wait_for("document.activeElement !== document.body", timeout=2)
        except TimeoutError:
            pass
        stop = page.evaluate(FOCUSED)
        if stop[0] == "collection":
            inside = frame_evaluate(page, FOCUSED)
            stop = [stop[0], bool(inside and inside[0] != "BODY" and inside[1])]
        stops.append(stop)
    return stops


def test_keyboard(browser, catalog):
    page = browser.open(PAGE.as_uri())
    page.evaluate("document.getElementById('locale').value = 'en_US'")
    check([stop[0] for stop in tab_order(page, 2)] == ["file", "locale"],
          "before a catalog, Tab does not go to the file button, then the locale")
    nodes = accessible_nodes(page)
    check(any(r == "button" and n.startswith("Drop a .krx catalog here") and f
              for r, n, f in nodes),
          f"the file button's name: {[n for n in nodes if n[0] == 'button']}")
    check(any(r == "status" for r, _, _ in nodes), "no status region")

    node = page.call("DOM.querySelector", selector="#file",
                     nodeId=page.call("DOM.getDocument")["root"]["nodeId"])["nodeId"]
    page.call("DOM.setFileInputFiles", files=[str(catalog)], nodeId=node)
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    # The focus goes to the collection once it opens.
    try:
        page.wait_for("document.activeElement === document.getElementById('collection')")
    except TimeoutError:
        check(False, f"the focus stayed at {page.evaluate(FOCUSED)} once the collection opened")
    expected = ["file", "locale", "xlsx", "csv", "json", "jsonl", "sqlite", "html", "zip",
                "letterboxd", "trakt", "collection"]
    page.evaluate("document.querySelectorAll('#save button').forEach(b => b.id = b.dataset.format)")
    stops = tab_order(page, len(expected))
    check([stop[0] for stop in stops] == expected, f"the order Tab takes: {stops}")
    check(all(seen for _, seen in stops), f"focus not seen at {[s for s in stops if not s[1]]}")
    nodes = accessible_nodes(page)
    unnamed = [n for n in nodes if n[2] and not n[1].strip() and n[0] != "RootWebArea"]
    check(not unnamed, f"controls without a name: {unnamed}")
    check(any(r == "Iframe" and n == f"The collection of {catalog.name}" for r, n, _ in nodes),
          f"the frame's title: {[n for n in nodes if n[0] == 'Iframe']}")
    check(not any(r == "progressbar" for r, _, _ in nodes), "a progress bar after reading")

    # A file that is no catalog: the program's words in an alert.
    broken = WORK / "not-a-catalog.krx"
    broken.write_bytes(b"not a catalog\n")
    native_run = subprocess.run([str(NATIVE / "krxexport"), "-q", str(broken)], capture_output=True,
                                env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
    page.call("DOM.setFileInputFiles", files=[str(broken)], nodeId=node)
    page.wait_for("document.getElementById('status').textContent.endsWith('could not be read.')",
                  timeout=60)
    said = page.evaluate("document.getElementById('messages').textContent")
    expected_words = native_run.stderr.decode().strip().replace(str(broken), "/input/" + broken.name)
    check(native_run.returncode != 0 and said == expected_words,
          f"the failure said {said!r}, the program {expected_words!r}")
    alerts = [n for n in accessible_nodes(page) if n[0] == "alert"]
    check(bool(alerts), "the failure is in no alert")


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
        for name, test in (("chunks", test_chunks), ("keyboard", test_keyboard)):
            try:
                test(browser, SOURCE / "examples" / "sample.krx")
            except Exception as error:
                failures.append(f"{name}: {error!r}")
                print(f"FAIL: {name}: {error!r}")
    print(f"page_test: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
