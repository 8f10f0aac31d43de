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
import base64
import hashlib
import json
import os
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


def saved_formats():
    """The formats krx.html offers to save, in the registry's order, as the native build
    lists them (krxexport --formats): the page makes its buttons from the same list."""
    listing = subprocess.run([str(NATIVE / "krxexport"), "--formats"], check=True,
                             capture_output=True, text=True).stdout
    formats = [json.loads(line) for line in listing.splitlines()]
    return [f["name"] for f in formats if f["available"] and f["save_label"]]


# The clock the test runs under (tests/web/CMakeLists.txt sets it to a fixed
# instant), passed on to the native runs: the page in Chromium sees it too,
# and two-digit years follow the current year.
CLOCK = {name: value for name, value in os.environ.items()
         if name == "LD_PRELOAD" or name.startswith("FAKETIME")}


def locales_folder():
    """glibc locales for the native program, made once with localedef."""
    folder = WORK / "locales"
    for name in ("ru_RU", "ja_JP", "de_DE", "en_US"):
        target = folder / f"{name}.UTF-8"
        if not (target / "LC_CTYPE").exists():
            folder.mkdir(parents=True, exist_ok=True)
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", str(target)],
                           check=False, capture_output=True)
            if not (target / "LC_CTYPE").exists():
                raise RuntimeError(f"localedef could not make {name}.UTF-8")
    return folder


def native(catalog, fmt, output, locale="C", extra=()):
    env = {"LC_ALL": locale if locale == "C" else f"{locale}.UTF-8", "PATH": "/usr/bin:/bin",
           **CLOCK}
    if locale != "C":
        env["LOCPATH"] = str(locales_folder())
    subprocess.run([str(NATIVE / "krxexport"), "-q", "--overwrite", "-f", fmt, *extra, "-o",
                    str(output), str(catalog)],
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
               if t["type"] == "iframe" and t["url"].split("#")[0] == source]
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
    check(seen[-1][0].endswith(" is open, read as en-US.") and seen[-1][3] is None,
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
    click_save(page, fmt)
    page.wait_for("picked.closed || picked.aborted", timeout=120)
    page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
    return page.evaluate("picked.closed"), page.evaluate("picked.writes")


def parts_of(size, chunk):
    """The sizes of the parts a sequential output of `size` bytes is handed
    on in: full chunks, then the rest if any."""
    return [chunk] * (size // chunk) + ([size % chunk] if size % chunk else [])


# Notes the next change of the status, even to the text it had: a save sets
# it as soon as its button is pressed.
WATCH_NEXT_STATUS = """window.statusChanged = false;
new MutationObserver((_, observer) => { window.statusChanged = true; observer.disconnect(); })
  .observe(document.getElementById('status'),
           {childList: true, characterData: true, subtree: true})"""


def click_save(page, fmt):
    """Saves in `fmt` from the bar's menu, as a user does: the menu opened,
    then its button; a click that did not reach the button is made again."""
    for _ in range(3):
        if not page.evaluate("document.getElementById('save-menu').open"):
            page.click("#save-menu summary")
            page.wait_for("document.getElementById('save-menu').open")
        # The menu lies over the collection's frame, a process of its own: a
        # click goes where the last frame drawn said, so one is drawn first;
        # on a busy machine that may still be too soon.
        page.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")
        page.evaluate(WATCH_NEXT_STATUS)
        page.click(f"#save button[data-format='{fmt}']")
        try:
            page.wait_for("window.statusChanged", timeout=10)
            return
        except TimeoutError:
            pass
    raise TimeoutError(f"the {fmt} save never started")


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
    # The page as shown: its covers in it, its titles in en-US's order, and no
    # advice for the command line. (A catalog without covers saves no
    # archive: test_no_covers.)
    covers = any(movie.get("picture") for movie in movies)
    for fmt, ending, extra in (("json", ".json", ()), ("csv", ".csv", ()), ("sqlite", ".db", ()),
                               ("zip", " covers.zip", ()) if covers else ("json", ".json", ()),
                               ("html", ".html", ("--embed-pictures",)),
                               ("trakt", " trakt.csv", ()), ("library", " library.zip", ())):
        click_save(page, fmt)
        saved = downloaded(browser, downloads, f"{catalog.stem}{ending}")
        saved_files[fmt] = saved
        reference = native(catalog, fmt, WORK / f"{label}-native{ending.replace(' ', '-')}",
                           "en_US" if fmt == "html" else "C", extra=extra)
        if fmt == "sqlite":
            check(database_contents(saved) == database_contents(reference),
                  f"{label}: the saved database differs")
        else:
            check(saved.read_bytes() == reference.read_bytes(), f"{label}: the saved {fmt} differs")
        page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
        said = page.evaluate("document.getElementById('messages').textContent")
        check(fmt != "html" or said == "", f"{label}: saving the page, it said {said!r}")
    # Letterboxd's parts, one download each, as the Linux build's parts.
    click_save(page, "letterboxd")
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
        click_save(page, "json")
        saved = downloaded(browser, downloads, f"{catalog.stem}.json")
        check(saved.read_bytes() == data, f"chunks of {chunk}: the download differs")
        page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
    # A disk that fails at the second part: the file is left as it was, and
    # the page says why.
    page.evaluate(PICKED_FILE + "; picked.failAt = 1")
    click_save(page, "json")
    page.wait_for("document.getElementById('status').textContent.endsWith('could not be written.')")
    said = page.evaluate("document.getElementById('messages').textContent")
    check(page.evaluate("picked.aborted && !picked.closed") and
          said == f"{catalog.stem}.json could not be written: The disk is full.",
          f"a failing disk: {page.evaluate('picked')}, the page said {said!r}")


# The status's texts as they change, from the moment this is run.
WATCH_STATUS = """
window.statusSeen = [];
new MutationObserver(() => statusSeen.push(document.getElementById('status').textContent))
  .observe(document.getElementById('status'), {subtree: true, childList: true,
                                               characterData: true});
"""

CHOOSE_LOCALE = """(() => {
  const select = document.getElementById('locale');
  select.value = %s;
  select.dispatchEvent(new Event('change'));
})()"""


def open_catalog(page, catalog):
    node = page.call("DOM.querySelector", selector="#file",
                     nodeId=page.call("DOM.getDocument")["root"]["nodeId"])["nodeId"]
    page.call("DOM.setFileInputFiles", files=[str(catalog)], nodeId=node)


def test_locale(browser, catalog, interface, first, chosen, label, orders_differ):
    """A catalog read in the locale chosen, under a browser in another
    language: the page offers the browser's language first; the locale chosen
    before the first read is the one read with; changed after that read, the
    catalog is read again at once, and a change during that read replaces it.
    Each time the page says the locale it read with, and its saves equal the
    native program's in that locale: the texts in its code page, its dates and
    its decimals typed."""
    downloads = WORK / "downloads" / label
    shutil.rmtree(downloads, ignore_errors=True)
    downloads.mkdir(parents=True)
    browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(downloads),
                 eventsEnabled=True)
    page = browser.open(PAGE.as_uri())
    language = page.evaluate("navigator.language")
    offered = page.evaluate("document.getElementById('locale').value")
    check(language.startswith(interface[:2]) and offered.startswith(interface[:2]),
          f"{label}: a browser in {language!r} offers {offered!r} first")
    page.evaluate(WATCH_STATUS)
    page.evaluate(CHOOSE_LOCALE % json.dumps(first))
    open_catalog(page, catalog)
    said = f"{catalog.name} is open, read as {first.replace('_', '-')}."
    page.wait_for(f"document.getElementById('status').textContent === {json.dumps(said)}",
                  timeout=120)

    def saves_equal_native(locale, step):
        # Once the collection has the focus, which scrolls the page to it.
        page.wait_for("document.activeElement === document.getElementById('collection')")
        browser.events.clear()
        for old in downloads.iterdir():
            old.unlink()
        page.evaluate("window.showSaveFilePicker = undefined")
        for fmt, ending in (("json", ".json"), ("csv", ".csv")):
            click_save(page, fmt)
            saved = downloaded(browser, downloads, f"{catalog.stem}{ending}")
            reference = native(catalog, fmt, WORK / f"{label}-{locale}{ending}", locale)
            check(saved.read_bytes() == reference.read_bytes(),
                  f"{label}, {step}: the {fmt} saved differs from the native one in {locale}")
            page.wait_for("document.getElementById('status').textContent.endsWith('is saved.')")
            saved.unlink()
        return json.loads((WORK / f"{label}-{locale}.json").read_bytes())

    read = saves_equal_native(first, "chosen before the first read")
    # The collection orders its titles as the locale read in does, here
    # otherwise than the browser's language would.
    titles = [title_of(movie) for movie in read["movies"]]
    tag, browser_tag = first.replace("_", "-"), interface
    in_order = page.evaluate(
        "((titles, tags) => tags.map(tag => titles.slice().sort(new Intl.Collator(tag, "
        "{sensitivity: 'base', numeric: true}).compare)))(%s, %s)"
        % (json.dumps(titles), json.dumps([tag, browser_tag])))
    shown = frame_evaluate(page, "Array.from(document.querySelectorAll('.card .title'), "
                                 "t => t.textContent)")
    check((in_order[0] != in_order[1]) == orders_differ and shown == in_order[0],
          f"{label}: the titles shown {shown}, in {tag}'s order {in_order[0]}, "
          f"in {browser_tag}'s {in_order[1]}")
    # The native program itself reads the texts, date and price in that
    # locale (else the comparison above proves little).
    typed = read["movies"][0]["custom"]
    check(typed == {"Bought": "1999-12-24", "Price": 12.5},
          f"{label}: in {first} the custom values are {typed}")
    # Changed after the read: read again at once; changed again while that
    # read is under way: the later choice replaces it.
    page.evaluate("statusSeen.length = 0")
    page.evaluate(CHOOSE_LOCALE % json.dumps("en_US" if chosen != "en_US" else "de_DE"))
    page.evaluate(CHOOSE_LOCALE % json.dumps(chosen))
    said = f"{catalog.name} is open, read as {chosen.replace('_', '-')}."
    page.wait_for(f"document.getElementById('status').textContent === {json.dumps(said)}",
                  timeout=120)
    seen = page.evaluate("statusSeen")
    check([s for s in seen if " is open" in s] == [said],
          f"{label}: a replaced read still ended: {seen}")
    saves_equal_native(chosen, "chosen after the read")
    check(not page.recorded("Runtime.exceptionThrown"),
          f"{label}: exceptions {page.recorded('Runtime.exceptionThrown')}")


# Whether the page scrolls sideways, and by how much it is taller than the window.
OVERFLOW = """[document.documentElement.scrollWidth - innerWidth,
  document.documentElement.scrollHeight - innerHeight]"""


def test_layout(browser, catalog, phone):
    """Once a catalog is open, the collection is the page: the frame fills
    the window below a compact bar, and only the frame scrolls. On a phone
    (mobile emulation, touch), nothing scrolls sideways, every control on the
    screen is at least 44 px, the search box asks for no key, and a movie's
    detail is a sheet over the whole screen that Back closes. A screenshot of
    each is kept in WORK."""
    label = "phone" if phone else "desktop"
    page = browser.open("about:blank")
    width, height = (390, 844) if phone else (1280, 800)
    page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
              deviceScaleFactor=2 if phone else 1, mobile=phone)
    if phone:
        page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        page.call("Emulation.setEmitTouchEventsForMouse", enabled=True)
    page.navigate(PAGE.as_uri())
    page.evaluate("document.getElementById('locale').value = 'en_US'")
    open_catalog(page, catalog)
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    page.wait_for("document.getElementById('collection').src")
    deadline = time.monotonic() + 30
    while not frame_evaluate(page, "document.querySelectorAll('.card').length > 0"):
        if time.monotonic() > deadline:
            raise TimeoutError(f"{label}: no cards drawn")
        time.sleep(0.1)
    frame = page.evaluate("(() => { const r = document.getElementById('collection')"
                          ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
    check(frame[0] == 0 and frame[2] == width and frame[1] <= (200 if phone else 100)
          and abs(frame[1] + frame[3] - height) <= 1,
          f"{label}: the collection's frame is at {frame} in a window of {width}x{height}")
    check(page.evaluate(OVERFLOW) == [0, 0], f"{label}: the page around the frame scrolls "
          f"by {page.evaluate(OVERFLOW)}")
    check(page.evaluate("document.getElementById('heading').textContent") == catalog.name,
          f"{label}: the bar does not name {catalog.name}")
    if phone:
        # The frame is a process of its own, with a touch screen of its own;
        # the session that gives it one stays attached.
        source = page.evaluate("document.getElementById('collection').src")
        target = next(t for t in browser.call("Target.getTargets")["targetInfos"]
                      if t["type"] == "iframe" and t["url"].split("#")[0] == source)
        session = browser.call("Target.attachToTarget", targetId=target["targetId"],
                               flatten=True)["sessionId"]
        browser.call("Emulation.setTouchEmulationEnabled", session, enabled=True,
                     maxTouchPoints=5)
        time.sleep(0.5)
    page.screenshot(str(WORK / f"krx-html-{label}.png"))
    inside = frame_evaluate(page, OVERFLOW)
    check(inside[0] <= 0 and inside[1] > 0,
          f"{label}: the collection scrolls sideways or not at all: {inside}")
    if not phone:
        return
    small = page.evaluate(chromium.SMALL_TARGETS) + frame_evaluate(page, chromium.SMALL_TARGETS)
    check(not small, f"{label}: controls smaller than 44 px: {small}")
    placeholder = frame_evaluate(page, "document.getElementById('search').placeholder")
    check("press" not in placeholder, f"{label}: the search box says {placeholder!r}")
    # A movie's detail, from a tap on its card: the whole screen, until Back.
    frame_evaluate(page, "document.querySelector('a.card').click()")
    sheet = frame_evaluate(page, "(() => { const d = document.getElementById('detail');"
                                 " const r = d.getBoundingClientRect();"
                                 " return [d.open, r.left, r.top, r.width - innerWidth,"
                                 " r.height - innerHeight]; })()")
    check(sheet == [True, 0, 0, 0, 0],
          f"{label}: the detail is at {sheet}, not over the whole frame")
    page.screenshot(str(WORK / f"krx-html-{label}-detail.png"))
    frame_evaluate(page, "history.back()")
    deadline = time.monotonic() + 10
    while frame_evaluate(page, "document.getElementById('detail').open"):
        if time.monotonic() > deadline:
            check(False, f"{label}: Back does not close the detail")
            break
        time.sleep(0.1)
    check(page.evaluate("location.protocol") == "file:", f"{label}: Back left krx.html")


# A file dropped on the collection's page, made there of the given bytes:
# the browser's drop there, which Input.dispatchDragEvent (its main frame
# alone) cannot reach.
DROP_IN_FRAME = """((name, data) => {
  const bytes = Uint8Array.from(atob(data), c => c.charCodeAt(0));
  const transfer = new DataTransfer();
  transfer.items.add(new File([bytes], name));
  const target = document.querySelector('.card') || document.body;
  for (const type of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                               cancelable: true}));
  }
  return true;
})(%s, %s)"""


def test_drop_anywhere(browser, catalog):
    """A catalog dropped on the window outside the start screen's box opens;
    one dropped on the collection opens in its place."""
    page = browser.open(PAGE.as_uri())
    page.evaluate("document.getElementById('locale').value = 'en_US'")
    data = {"items": [], "files": [str(catalog)], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        page.call("Input.dispatchDragEvent", type=kind, x=5, y=795, data=data)
    said = f"{catalog.name} is open, read as en-US."
    try:
        page.wait_for(f"document.getElementById('status').textContent === {json.dumps(said)}",
                      timeout=60)
    except TimeoutError:
        check(False, "a catalog dropped beside the box is not opened")
        return
    page.wait_for("document.getElementById('collection').src")
    deadline = time.monotonic() + 30
    while not frame_evaluate(page, "document.querySelectorAll('.card').length > 0"):
        if time.monotonic() > deadline:
            raise TimeoutError("drop: no cards drawn")
        time.sleep(0.1)
    frame_evaluate(page, DROP_IN_FRAME % (json.dumps("dropped.krx"),
                                          json.dumps(base64.b64encode(catalog.read_bytes()).decode())))
    said = "dropped.krx is open, read as en-US."
    try:
        page.wait_for(f"document.getElementById('status').textContent === {json.dumps(said)}",
                      timeout=60)
    except TimeoutError:
        status = page.evaluate("document.getElementById('status').textContent")
        check(False, f"a catalog dropped on the collection is not opened: {status!r}")


def test_no_covers(browser, catalog):
    """A catalog without covers saves no empty archive: the page says why,
    and offers it no more; the next catalog with covers has it again."""
    downloads = WORK / "downloads" / "no-covers"
    shutil.rmtree(downloads, ignore_errors=True)
    downloads.mkdir(parents=True)
    browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(downloads),
                 eventsEnabled=True)
    page = browser.open(PAGE.as_uri())
    page.evaluate("document.getElementById('locale').value = 'en_US'")
    open_catalog(page, catalog)
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    page.evaluate("window.showSaveFilePicker = undefined")
    zip_button = "document.querySelector('#save [data-format=zip]')"
    click_save(page, "zip")
    said = f"{catalog.name} has no covers: there is no archive to save."
    page.wait_for(f"document.getElementById('status').textContent === {json.dumps(said)}",
                  timeout=60)
    time.sleep(1)  # a download would have begun by now
    check(not list(downloads.iterdir()) and page.evaluate(f"{zip_button}.hidden"),
          f"no covers: saved {list(downloads.iterdir())}, the button hidden: "
          f"{page.evaluate(zip_button + '.hidden')}")
    open_catalog(page, SOURCE / "examples" / "sample.krx")
    page.wait_for("!document.getElementById('save').hidden", timeout=120)
    check(not page.evaluate(f"{zip_button}.hidden"), "the sample's covers are not offered")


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
    # The bar: the catalog's name, the file button, the locale, the menu of
    # saves (its buttons once open), then the collection.
    expected = ["file", "locale", "SUMMARY", "collection"]
    stops = tab_order(page, len(expected))
    check([stop[0] for stop in stops] == expected, f"the order Tab takes: {stops}")
    check(all(seen for _, seen in stops), f"focus not seen at {[s for s in stops if not s[1]]}")
    page.evaluate("document.getElementById('save-menu').open = true")
    expected = ["file", "locale", "SUMMARY"] + saved_formats() + ["collection"]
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
                                env={"LC_ALL": "C", "PATH": "/usr/bin:/bin", **CLOCK})
    page.call("DOM.setFileInputFiles", files=[str(broken)], nodeId=node)
    page.wait_for("document.getElementById('status').textContent.endsWith('could not be read.')",
                  timeout=60)
    said = page.evaluate("document.getElementById('messages').textContent")
    expected_words = native_run.stderr.decode().strip().replace(str(broken), broken.name)
    check(native_run.returncode != 0 and said == expected_words,
          f"the failure said {said!r}, the program {expected_words!r}")
    alerts = [n for n in accessible_nodes(page) if n[0] == "alert"]
    check(bool(alerts), "the failure is in no alert")

    # Files chosen by mistake: what they are in words first, then the
    # program's line, naming the file as the user knows it.
    for name, data, words in (
            ("empty.krx", b"", "This file is empty."),
            ("covers.zip", b"PK\x03\x04" + bytes(40), "This is a zip archive, not a .krx catalog."),
            ("cover.jpg", b"\xff\xd8\xff\xe0" + bytes(40), "This is a JPEG picture, not a .krx catalog.")):
        wrong = WORK / name
        wrong.write_bytes(data)
        native_run = subprocess.run([str(NATIVE / "krxexport"), "-q", str(wrong)],
                                    capture_output=True, env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
        program_line = native_run.stderr.decode().strip().replace(str(wrong), name)
        page.evaluate("document.getElementById('status').textContent = ''")
        page.call("DOM.setFileInputFiles", files=[str(wrong)], nodeId=node)
        page.wait_for("document.getElementById('status').textContent.endsWith('could not be read.')",
                      timeout=60)
        said = page.evaluate("document.getElementById('messages').textContent")
        check(said == f"{words}\n{program_line}" and "/input/" not in said,
              f"{name}: the page said {said!r}")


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
        no_covers = WORK / "no-covers.krx"
        subprocess.run([str(NATIVE / "bench" / "make_bench_catalogs"), "text", "5",
                        str(no_covers)], check=True, capture_output=True)
        for name, test, catalog in (("chunks", test_chunks, SOURCE / "examples" / "sample.krx"),
                                    ("keyboard", test_keyboard, SOURCE / "examples" / "sample.krx"),
                                    ("no covers", test_no_covers, no_covers),
                                    ("drop", test_drop_anywhere, SOURCE / "examples" / "sample.krx"),
                                    ("desktop", lambda b, c: test_layout(b, c, False),
                                     SOURCE / "examples" / "sample.krx"),
                                    ("phone", lambda b, c: test_layout(b, c, True),
                                     SOURCE / "examples" / "sample.krx")):
            try:
                test(browser, catalog)
            except Exception as error:
                failures.append(f"{name}: {error!r}")
                print(f"FAIL: {name}: {error!r}")
    # Catalogs written under another locale than the browser's language.
    catalogs = {}
    for code_page in ("cp1251", "cp932", "cp1252"):
        catalogs[code_page] = WORK / f"{code_page}.krx"
        subprocess.run([str(NATIVE / "bench" / "make_bench_catalogs"), code_page, "12",
                        str(catalogs[code_page])], check=True, capture_output=True)
    for interface, cases in (
            ("en-US", (("cp1251", "ru_RU", "ru_RU", True), ("cp932", "ja_JP", "ja_JP", True))),
            ("ru", (("cp1252", "de_DE", "en_US", False),))):
        # Headless Chromium takes its language from --accept-lang, a window from --lang.
        with chromium.Chromium(arguments=[f"--lang={interface}",
                                          f"--accept-lang={interface}"]) as browser:
            for code_page, first, chosen, orders_differ in cases:
                label = f"{code_page} under {interface}"
                try:
                    test_locale(browser, catalogs[code_page], interface, first, chosen, label,
                                orders_differ)
                except Exception as error:
                    failures.append(f"{label}: {error!r}")
                    print(f"FAIL: {label}: {error!r}")
    print(f"page_test: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
