"""The collection page in headless Chromium: hostile catalog text shows as text
and runs nothing, every cover loads from its file, no request leaves file:,
and searching, sorting, filtering, the detail view, the list's columns, the
summary, printing and the address's fragment behave; also with no movies,
without covers and with many movies.

    page_test.py --krxexport PATH --make-catalogs PATH --sample examples/sample.krx

Exits 77 (skipped) when Chromium or the websocket module is missing.
"""

import argparse
import base64
import collections
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import unicodedata
import urllib.parse

SKIP = 77
try:
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import chromium
except ImportError as missing:
    print("skipped: %s (Debian package python3-websocket)" % missing)
    sys.exit(SKIP)

TITLES = "Array.from(document.querySelectorAll('#window .card .title'), e => e.textContent)"
COUNT = "document.getElementById('count').textContent"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


class Export:
    """A catalog exported as a page (and as JSON, for what the page should show)."""

    def __init__(self, tool, work, catalog, name, pictures=True, embed=False, options=()):
        self.folder = pathlib.Path(work) / name
        self.page = self.folder / "index.html"
        self.covers = self.folder / "covers"
        arguments = [tool, str(catalog), "--codepage", "UTF-8", "-q", "-o", str(self.page)]
        if pictures:
            arguments += ["--pictures", str(self.covers)]
        if embed:
            arguments += ["--embed-pictures"]
        arguments += list(options)
        # The catalogs' custom dates are written month first.
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run(arguments, check=True, env=environment)
        json_text = subprocess.run([tool, str(catalog), "--codepage", "UTF-8", "-q"],
                                   check=True, capture_output=True, env=environment).stdout
        document = json.loads(json_text)
        self.movies = document["movies"]
        self.definitions = document["custom_fields"]["definitions"]
        self.url = self.page.as_uri()


def title(movie):
    return movie["OriginalTitle"] or movie["TranslatedTitle"] or ""


def titles_by(movies, key):
    return [title(m) for m in sorted(movies, key=key)]


def open_page(browser, export, fragment=""):
    page = browser.open(export.url + fragment)
    page.wait_for(COUNT)
    return page


def no_script_ran(page, label):
    check(page.evaluate("window.__pwned") is None, label + ": catalog text ran as script")
    # The data elements are gone once read; the page's own script stays.
    check(page.evaluate("document.scripts.length") == 1, label + ": a script element was added")
    check(page.evaluate("document.querySelectorAll('[onerror], [onload], b, i, u, style, img:not(.cover)').length")
          == 1, label + ": catalog text became markup")  # the page's own <style>
    check(not page.recorded("Runtime.exceptionThrown"),
          label + ": exceptions %s" % page.recorded("Runtime.exceptionThrown"))
    check(not page.recorded("Page.javascriptDialogOpening"), label + ": a dialog opened")
    errors = [e for e in page.recorded("Log.entryAdded") if e["entry"]["level"] == "error"]
    check(not errors, label + ": console errors %s" % errors)


def only_file_requests(page, label):
    urls = [r["request"]["url"] for r in page.recorded("Network.requestWillBeSent")]
    check(urls and all(url.startswith("file:") for url in urls),
          label + ": requests beyond file: %s" % urls)
    return urls


def test_hostile(browser, export):
    page = open_page(browser, export)
    label = "hostile"
    expected = sorted(title(m) for m in export.movies)
    check(sorted(page.evaluate(TITLES)) == expected,
          "%s: titles %s, expected %s" % (label, page.evaluate(TITLES), expected))
    check(page.evaluate("document.title") == "</title><script>window.__pwned=1</script>",
          label + ": the catalog's name is not the page's title")

    # Every cover loads, from the file the export wrote.
    page.wait_for("Array.from(document.images).every(i => i.complete)")
    loaded = page.evaluate(
        "Array.from(document.images, i => [i.alt, i.naturalWidth, decodeURI(i.src)])")
    with_pictures = [m for m in export.movies if m["picture"]]
    images = [m for m in with_pictures if m["picture"]["name"] != "notes.txt"]
    check(len(loaded) == len(images), "%s: %d covers shown, %d expected"
          % (label, len(loaded), len(images)))
    # The one that is no image shows as a tile, as a movie without a picture does.
    check(page.evaluate("document.querySelectorAll('.card .blank').length")
          == len(export.movies) - len(images), label + ": a cover that is no image shows broken")
    files = {str(p) for p in export.covers.iterdir()}
    for alt, width, src in loaded:
        check(width > 0, "%s: the cover of %r did not load" % (label, alt))
        path = urllib.parse.unquote(urllib.parse.urlparse(src).path)
        check(path in files, "%s: cover %s is not an exported file" % (label, path))
    check(sorted(alt for alt, _, _ in loaded) == sorted(title(m) for m in images),
          label + ": cover alt texts are not the titles")
    # DevTools reports requests on its own schedule: wait for those expected.
    wanted = 1 + len(with_pictures)
    page.wait_for_events("Network.requestWillBeSent", wanted)
    urls = only_file_requests(page, label)
    check(len(urls) == wanted, "%s: requests %s" % (label, urls))

    # Search: the "/" key focuses the box; case and accents do not matter,
    # custom fields are searched too.
    searches = [
        ("AMELIE", lambda m: "amelie" in fold(title(m))),
        ("東京", lambda m: "東京" in title(m)),
        ("note-3-SS", lambda m: m["custom"]["Note"] == "note-3-ß"),
        ("zoe", lambda m: m["Borrower"] == "Zoë"),
        ("twin-b-5", lambda m: "twin-b-5" in m["custom"].values()),
        ("<script>", lambda m: "<script>" in json.dumps(m, ensure_ascii=False)),
        ("nothing like this", lambda m: False),
    ]
    page.evaluate("document.activeElement.blur()")
    page.key("/", code="Slash", text="/", key_code=191)
    check(page.evaluate("document.activeElement.id") == "search", label + ": / does not focus search")
    for query, matches in searches:
        page.evaluate("document.getElementById('search').select()")
        page.type(query)
        want = sorted(title(m) for m in export.movies if matches(m))
        page.wait_for("document.getElementById('search').value === %s" % json.dumps(query))
        got = page.wait_for("(() => { const t = %s; return JSON.stringify(t.sort()) === %s && t; })()"
                            % (TITLES, json.dumps(json.dumps(want, ensure_ascii=False, separators=(",", ":"))))) \
            if want else None
        if not want:
            page.wait_for("document.querySelectorAll('#window .card').length === 0")
            check(not page.evaluate("document.getElementById('empty').hidden"),
                  label + ": no 'no match' text")
        check(want == [] or sorted(got) == want, "%s: search %r gave %s" % (label, query, got))
        count = page.evaluate(COUNT)
        check(count.startswith("%d of %d" % (len(want), len(export.movies))),
              "%s: count %r for %r" % (label, count, query))
    page.evaluate("document.getElementById('search').select()")
    page.key("Backspace", key_code=8)
    page.wait_for("%s.startsWith('%d movies')" % (COUNT, len(export.movies)))

    # Sorting, both ways.
    sorts = {
        "Year": lambda m: m["Year"],
        "Rating": lambda m: m["Rating"],
        "Number": lambda m: m["Number"],
        "Date": lambda m: m["Date"],
    }
    for name, key in sorts.items():
        choose_sort(page, name)
        want = titles_by(export.movies, key)
        check(page.evaluate(TITLES) == want, "%s: sorted by %s: %s" % (label, name, page.evaluate(TITLES)))
        page.click("#order")
        check(page.evaluate(TITLES) == want[::-1], "%s: sorted by %s, descending" % (label, name))
        page.click("#order")

    # Filters: category, media type, the custom list field.
    choose_sort(page, "Number")
    def choose(key, value):
        page.evaluate("(() => { const s = document.querySelector('[data-filter=\"%s\"]');"
                      " s.value = %s; s.dispatchEvent(new Event('change')); })()"
                      % (key, json.dumps(value)))
    filters = [
        ("category", "Comédie", lambda m: m["Category"] == "Comédie"),
        ("media", "DVD", lambda m: m["MediaType"] == "DVD"),
        ("c.Shelf", "Bottom", lambda m: m["custom"]["Shelf"] == "Bottom"),
        ("loan", "On loan", lambda m: m["Borrower"] != ""),
        ("loan", "Not on loan", lambda m: m["Borrower"] == ""),
    ]
    for key, value, matches in filters:
        choose(key, value)
        want = titles_by([m for m in export.movies if matches(m)], lambda m: m["Number"])
        check(page.evaluate(TITLES) == want, "%s: filter %s=%s: %s" % (label, key, value,
                                                                     page.evaluate(TITLES)))
        choose(key, "")
    check(page.evaluate("document.querySelector('[data-filter=\"c.Shelf\"]').options.length") == 4,
          label + ": the list field's filter does not offer its values")

    # The state lives in the fragment: a reload keeps it.
    choose("category", "Drama")
    page.evaluate("document.getElementById('search').focus()")
    page.type("director")
    # The query is taken at the next frame, which a loaded machine may delay.
    page.wait_for("location.hash.includes('q=director')")
    page.click("#view-list")
    page.wait_for("location.hash.includes('view=list') && document.body.classList.contains('list')")
    before = page.wait_for(TITLES)
    page.reload()
    page.wait_for(COUNT)
    check(page.evaluate(TITLES) == before, "%s: a reload lost the view: %s" % (label, page.evaluate(TITLES)))
    check(page.evaluate("[document.getElementById('search').value, document.getElementById('sort').value,"
                        " document.body.classList.contains('list')]") == ["director", "Number", True],
          label + ": a reload lost the controls")

    # The detail view, from the keyboard: Enter opens a card, Esc closes it.
    page = open_page(browser, export, "#sort=Number")
    for place, movie in enumerate(export.movies, 1):
        page.evaluate("document.querySelector('a.card[data-place=\"%d\"]').focus()" % place)
        page.key("Enter", key_code=13, text="\r")
        page.wait_for("document.getElementById('detail').open")
        check_detail(page, movie, label, export.definitions)
        check("movie=%d" % place in page.evaluate("location.hash"), label + ": the fragment lacks the movie")
        links = page.evaluate("Array.from(document.querySelectorAll('#detail a'), a => [a.href, a.target])")
        want_links = [[movie["URL"], "_blank"]] if movie["URL"].startswith("https:") else []
        check(links == want_links, "%s: links %s in the detail of %r" % (label, links, title(movie)))
        page.key("Escape", key_code=27)
        page.wait_for("!document.getElementById('detail').open")
        page.wait_for("!location.hash.includes('movie=')")  # once the close event has run
    # A link to one movie opens it.
    page = open_page(browser, export, "#movie=2")
    page.wait_for("document.getElementById('detail').open")
    check(page.evaluate("document.getElementById('detail-title').textContent") == title(export.movies[1]),
          label + ": #movie=2 does not open the second movie")
    page.key("Escape", key_code=27)
    page.wait_for("!document.getElementById('detail').open")
    # A click on a card opens it too.
    page.click("a.card")
    page.wait_for("document.getElementById('detail').open")
    no_script_ran(page, label)
    only_file_requests(page, label)


def choose_sort(page, key):
    page.evaluate("(() => { const s = document.getElementById('sort'); s.value = %s;"
                  " s.dispatchEvent(new Event('change')); })()" % json.dumps(key))


# Numbers that mean "not entered" at 0 or below (a rating not above 0).
UNSET_BELOW_ONE = {"Number", "Year", "Length", "VideoBitrate", "AudioBitrate", "Disks", "Rating"}


def has_value(tag, value):
    return value is not None and value != "" and not (tag == "ColorTag" and value == 0) and \
        not (tag in UNSET_BELOW_ONE and isinstance(value, (int, float)) and value <= 0)


def number_text(value):
    """A number as JavaScript writes it."""
    return str(int(value)) if isinstance(value, float) and value.is_integer() else str(value)


def shown_text(page, tag, value, kind):
    """How the page shows a value: its own formats, the browser's for dates."""
    if isinstance(value, bool):
        return "Yes" if value else "No"
    if tag == "Length":
        hours, minutes = divmod(value, 60)
        return "%d min" % value if not hours else "%d h" % hours + (" %d min" % minutes if minutes else "")
    if tag == "Rating":
        return "\u2605 " + number_text(value)
    if kind == "date":
        year, month, day = (int(part) for part in value.split("-"))
        return page.evaluate("new Intl.DateTimeFormat(undefined, {timeZone: 'UTC'})"
                             ".format(Date.UTC(%d, %d, %d))" % (year, month - 1, day))
    if isinstance(value, (int, float)):
        return number_text(value)
    return value.replace("\r\n", "\n")


def check_detail(page, movie, label, definitions):
    """The open detail view shows the fields `movie` has, and no other, as
    they read: standard fields, then custom fields, then the picture."""
    name = title(movie)
    shown = page.evaluate("Array.from(document.querySelectorAll('#detail dl'), l =>"
                          " Array.from(l.querySelectorAll('dd'), d => d.textContent))")
    kinds = {"Date": "date"}
    want = [shown_text(page, tag, value, kinds.get(tag)) for tag, value in movie.items()
            if tag not in ("custom", "picture") and has_value(tag, value)]
    if movie["picture"]:
        want.append("%s (%d bytes)" % (movie["picture"]["name"], movie["picture"]["size"]))
    custom = [shown_text(page, "", movie["custom"][d["key"]], d["type"]) for d in definitions
              if has_value("", movie["custom"][d["key"]])]
    check(shown == [want] + ([custom] if custom else []),
          "%s: the detail of %r shows %s, expected %s" % (label, name, shown, [want, custom]))
    check(page.evaluate("document.querySelectorAll('#detail .swatch').length")
          == (1 if movie["ColorTag"] else 0), "%s: the colour tag of %r" % (label, name))
    # Long texts keep their line breaks on screen.
    check(page.evaluate("Array.from(document.querySelectorAll('#detail dd')).every(d =>"
                        " getComputedStyle(d).whiteSpace === 'pre-wrap')"),
          "%s: the detail of %r joins lines" % (label, name))


def fold(text):
    return "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c)).lower()


def test_without_covers(browser, export):
    page = open_page(browser, export)
    label = "without covers"
    check(page.evaluate("document.getElementById('notice').hidden"), label + ": a damage notice shows")
    check(page.evaluate("document.images.length") == 0, label + ": images shown")
    body = page.evaluate("document.body.innerText").lower()
    check("missing" not in body and "not found" not in body, label + ": the page says something is missing")
    check(len(only_file_requests(page, label)) == 1, label + ": more than the page requested")
    no_script_ran(page, label)


def test_empty(browser, export):
    page = open_page(browser, export)
    label = "no movies"
    check(page.evaluate(COUNT) == "No movies in this catalog", label + ": count %r" % page.evaluate(COUNT))
    check(page.evaluate("document.querySelectorAll('.card').length") == 0, label + ": cards shown")
    page.evaluate("document.getElementById('search').focus()")
    page.type("x")
    page.wait_for("document.getElementById('search').value === 'x'")
    no_script_ran(page, label)


def test_many(browser, export):
    page = open_page(browser, export)
    label = "many movies"
    check(page.evaluate(COUNT) == "2000 movies", label + ": count %r" % page.evaluate(COUNT))
    drawn = page.evaluate("document.querySelectorAll('.card').length")
    check(0 < drawn < 300, "%s: %d cards drawn, not only those on screen" % (label, drawn))
    page.evaluate("window.scrollTo(0, document.body.scrollHeight)")
    page.wait_for("Array.from(document.querySelectorAll('.card .title'), e => e.textContent).includes('Movie 2000')")
    check(page.evaluate("document.querySelectorAll('.card').length") < 300, label + ": scrolling drew them all")
    page.wait_for("Array.from(document.images).every(i => i.complete)")
    check(page.evaluate("document.images.length") < 300, label + ": every cover was loaded")
    check(page.evaluate("Array.from(document.images).every(i => i.naturalWidth > 0)"), label + ": covers not loaded")
    no_script_ran(page, label)
    # A batch the browser cannot read leaves out its movies, not the others, and says so.
    text = export.page.read_text(encoding="utf-8")
    batches = text.split('<script type="application/json" class="krx-movies">')
    check(len(batches) == 6, "%s: %d batches for 2000 movies" % (label, len(batches) - 1))
    batches[2] = "[broken" + batches[2][batches[2].index("</script>"):]
    broken = export.folder / "broken.html"
    broken.write_text('<script type="application/json" class="krx-movies">'.join(batches), encoding="utf-8")
    page = browser.open(broken.as_uri())
    page.wait_for(COUNT)
    check(page.evaluate(COUNT) == "1500 movies", label + ": count %r with a broken batch" % page.evaluate(COUNT))
    check(page.evaluate("document.getElementById('notice').textContent")
          == "A part of the catalog that this browser cannot read is not shown.", label + ": no notice of the broken batch")


def test_damaged(browser, export):
    page = open_page(browser, export)
    label = "damaged tail"
    check(page.evaluate(COUNT) == "%d movies" % len(export.movies), label + ": count %r" % page.evaluate(COUNT))
    notice = page.evaluate("document.getElementById('notice').hidden || document.getElementById('notice').textContent")
    check(notice is not True and notice.endswith("bytes were skipped."), label + ": notice %r" % notice)
    check(page.evaluate("document.getElementById('notice').hidden") is False, label + ": notice hidden")
    no_script_ran(page, label)


def test_sample(browser, export):
    page = open_page(browser, export)
    label = "sample"
    check(page.evaluate(COUNT) == "30 movies", label + ": count %r" % page.evaluate(COUNT))
    page.wait_for("Array.from(document.images).every(i => i.complete)")
    check(page.evaluate("Array.from(document.images).filter(i => i.naturalWidth === 50).length") == 10,
          label + ": not all 10 covers show")
    # Every field of a movie with a cover, from a link to it.
    page = open_page(browser, export, "#movie=3")
    page.wait_for("document.getElementById('detail').open")
    page.wait_for("document.querySelector('#detail img').complete")
    check(page.evaluate("document.querySelector('#detail img').naturalWidth") == 50,
          label + ": the detail's cover does not show")
    check_detail(page, export.movies[2], label, export.definitions)
    # Opened from the List view, the cover is as large as from the grid.
    page = open_page(browser, export, "#view=list&movie=3")
    page.wait_for("document.getElementById('detail').open")
    size = page.evaluate("(() => { const r = document.querySelector('#detail img')"
                         ".getBoundingClientRect(); return [r.width, r.height]; })()")
    check(size == [180, 270], label + ": from the List view the detail's cover is %s" % size)
    no_script_ran(page, label)
    only_file_requests(page, label)


def test_phone(browser, export):
    """On a phone (390 by 844, mobile emulation, touch) in every view: nothing
    scrolls sideways, every control on the screen is at least 44 px, the
    search box asks for no key; a movie's detail, from a tap on its card, is
    a sheet over the whole screen that the browser's Back closes."""
    label = "phone"
    page = browser.open("about:blank")
    page.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=2,
              mobile=True)
    page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    page.navigate(export.url)
    page.wait_for(COUNT)
    for view in ("grid", "list", "summary"):
        page.evaluate("document.getElementById('view-%s').click()" % view)
        page.wait_for("document.body.classList.contains('list') === %s" % json.dumps(view == "list"))
        sideways = page.evaluate("document.documentElement.scrollWidth - innerWidth")
        check(sideways <= 0, "%s, %s view: the page scrolls sideways by %d px" % (label, view, sideways))
        small = page.evaluate(chromium.SMALL_TARGETS)
        check(not small, "%s, %s view: controls smaller than 44 px: %s" % (label, view, small))
    placeholder = page.evaluate("document.getElementById('search').placeholder")
    check("press" not in placeholder, "%s: the search box says %r" % (label, placeholder))
    page.evaluate("document.getElementById('view-grid').click()")
    page.wait_for("!!document.querySelector('a.card')")
    page.click("a.card")
    page.wait_for("document.getElementById('detail').open")
    sheet = page.evaluate("(() => { const r = document.getElementById('detail')"
                          ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
    check(sheet == [0, 0, 390, 844], "%s: the detail is at %s, not over the screen" % (label, sheet))
    page.evaluate("history.back()")
    try:
        page.wait_for("!document.getElementById('detail').open", timeout=5)
    except TimeoutError:
        check(False, label + ": Back does not close the detail")
    # Closed by its button, the detail takes its step back with it: Back then
    # leaves the page's state as it was before the movie was opened.
    page.click("a.card")
    page.wait_for("document.getElementById('detail').open")
    length = page.evaluate("history.length")
    page.click("#close")
    page.wait_for("!document.getElementById('detail').open && !location.hash.includes('movie')")
    check(page.evaluate("history.length") == length,
          "%s: closing the detail added a step to the history" % label)
    no_script_ran(page, label)


def test_embedded(browser, export):
    """A page with its covers inside shows each of them from a copy of the
    file alone in an empty folder, and requests nothing but itself."""
    label = "embedded"
    alone = export.folder.parent / "alone"
    alone.mkdir()
    shutil.copy(export.page, alone / "copy.html")
    export.url = (alone / "copy.html").as_uri()
    page = open_page(browser, export)
    page.wait_for("Array.from(document.images).every(i => i.complete)")
    images = [m for m in export.movies if m["picture"] and m["picture"]["name"] != "notes.txt"]
    loaded = page.evaluate("Array.from(document.images, i => [i.alt, i.naturalWidth, i.src.slice(0, 22)])")
    check(sorted(alt for alt, _, _ in loaded) == sorted(title(m) for m in images),
          "%s: covers %s" % (label, [alt for alt, _, _ in loaded]))
    check(all(width > 0 and src == "data:image/gif;base64," for _, width, src in loaded),
          "%s: a cover did not load from the page: %s" % (label, loaded))
    # The picture that is no image is a tile, as on a page with files.
    check(page.evaluate("document.querySelectorAll('.card .blank').length") == len(export.movies) - len(images),
          label + ": the tiles")
    urls = [r["request"]["url"] for r in page.recorded("Network.requestWillBeSent")]
    check([url for url in urls if not url.startswith("data:")] == [export.url],
          "%s: requests %s" % (label, [url[:60] for url in urls]))
    check("img-src data:;" in page.evaluate(
        "document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content"),
          label + ": the policy does not allow data: images only")
    no_script_ran(page, label)


ARTICLE = re.compile(r"(?:(?:the|a|an|der|die|das|le|la|les|el|los|il|de|het)\s+|l['\u2019]\s*)(?=\S)",
                     re.IGNORECASE)


def expected_order(movies, value, descending, articles=True):
    """Titles by `value` (None for none) with those lacking it last in either
    direction, ties by title with or without its leading article."""
    def by_title(m):
        name = title(m)
        return (ARTICLE.sub("", name, count=1) if articles and ARTICLE.match(name) else name).lower()
    if value is None:  # by title
        return [title(m) for m in sorted(movies, key=by_title, reverse=descending)]
    present = sorted((m for m in movies if value(m) is not None), key=by_title)
    present.sort(key=lambda m: (value(m).lower() if isinstance(value(m), str) else value(m)),
                 reverse=descending)
    missing = sorted((m for m in movies if value(m) is None), key=by_title)
    return [title(m) for m in present + missing]


def test_sorting(browser, export):
    """Each kind of field in both directions, custom fields included; the
    title order with and without leading articles; the detail of each movie."""
    label = "sorting"
    page = open_page(browser, export)
    def field(tag):
        return lambda m: m[tag] if has_value(tag, m[tag]) else None
    def custom(key):
        return lambda m: m["custom"][key]
    sorts = [
        ("title", None),
        ("Year", field("Year")), ("Rating", field("Rating")), ("Date", field("Date")),
        ("ColorTag", field("ColorTag")), ("Length", field("Length")),
        ("c.Discs", custom("Discs")), ("c.Bought", custom("Bought")),
        ("c.Seen", custom("Seen")), ("c.Tone", custom("Tone")),
    ]
    for articles in (True, False):
        if not articles:
            page.click("#articles")
            page.wait_for("location.hash.includes('articles=keep')")
        for key, value in sorts:
            choose_sort(page, key)
            for descending in (False, True):
                want = expected_order(export.movies, value, descending, articles)
                got = page.evaluate(TITLES)
                check(got == want, "%s: by %s%s%s: %s, expected %s"
                      % (label, key, " descending" if descending else "",
                         "" if articles else " with articles", got, want))
                page.click("#order")
    choose_sort(page, "title")
    check(page.evaluate(TITLES)[:3] == ["A Cherry", "Ant", "Banana"],
          label + ": the title order does not keep the articles when asked")
    # A bookmark of an earlier page's sort still sorts.
    page = open_page(browser, export, "#sort=Number")
    page.evaluate("location.hash = 'sort=year&order=desc'")
    page.wait_for("location.hash === '#sort=Year&order=desc'")
    check(page.evaluate(TITLES) == expected_order(export.movies, field("Year"), True),
          label + ": an old bookmark's sort")
    for place, movie in enumerate(export.movies, 1):
        page = open_page(browser, export, "#movie=%d" % place)
        page.wait_for("document.getElementById('detail').open")
        check_detail(page, movie, label, export.definitions)
    dts = page.evaluate("Array.from(document.querySelectorAll('#detail dt'), d => d.textContent)")
    check("Borrower" not in dts and "Producer" not in dts and "Number of discs" in dts,
          "%s: the detail's names %s" % (label, dts))
    no_script_ran(page, label)


COLUMN_HEAD = "Array.from(document.querySelectorAll('#list-head span'), s => s.textContent)"
FIRST_ROW = ("Array.from(document.querySelectorAll('#window .card')[0].querySelectorAll('.title, .column'),"
             " c => c.textContent)")


def test_columns(browser, export):
    """The list's columns chosen, moved and removed from the keyboard; the
    choice is in the fragment, so a reload or a bookmark keeps it."""
    label = "columns"
    page = open_page(browser, export, "#sort=Number")
    page.click("#view-list")
    page.click("#columns summary")
    page.click("[aria-label='Remove Category']")
    page.click("[aria-label='Move Rating up']")
    page.evaluate("(() => { const s = document.getElementById('column-add'); s.value = 'c.Discs';"
                  " s.dispatchEvent(new Event('change')); })()")
    want_head = ["", "Title", "Year", "Rating", "Director", "Number of discs"]
    check(page.evaluate(COLUMN_HEAD) == want_head, "%s: head %s" % (label, page.evaluate(COLUMN_HEAD)))
    first = export.movies[0]
    want_row = ["The Apple", "1990", "\u2605 7.5", "", "2"]
    check(page.evaluate(FIRST_ROW) == want_row, "%s: first row %s" % (label, page.evaluate(FIRST_ROW)))
    check(title(first) == "The Apple", label + ": the catalog changed")
    bookmark = page.evaluate("location.href")
    page.reload()
    page.wait_for(COUNT)
    check(page.evaluate(COLUMN_HEAD) == want_head, label + ": a reload lost the columns")
    check(page.evaluate(FIRST_ROW) == want_row, label + ": a reload lost the row's columns")
    page = browser.open(bookmark)
    page.wait_for(COUNT)
    check(page.evaluate(COLUMN_HEAD) == want_head, label + ": a bookmark lost the columns")
    # No columns at all: the title alone.
    page.click("#columns summary")
    for button in range(4):
        page.click("#column-list li:first-child [aria-label^='Remove']")
    check(page.evaluate(COLUMN_HEAD) == ["", "Title"], label + ": every column removed")
    page.reload()
    page.wait_for(COUNT)
    check(page.evaluate(COLUMN_HEAD) == ["", "Title"], label + ": no columns after a reload")
    no_script_ran(page, label)


def test_chosen_columns(browser, export):
    """The columns --columns chose are the list's when the fragment names
    none, under their headings; a fragment's own choice wins."""
    label = "chosen columns"
    page = open_page(browser, export, "#sort=Number&view=list")
    want_head = ["", "Title", "Title", "Year", "Seen"]
    check(page.evaluate(COLUMN_HEAD) == want_head, "%s: head %s" % (label, page.evaluate(COLUMN_HEAD)))
    want_row = ["The Apple", "The Apple", "1990", "Yes"]
    check(page.evaluate(FIRST_ROW) == want_row, "%s: first row %s" % (label, page.evaluate(FIRST_ROW)))
    chooser = "Array.from(document.querySelectorAll('#column-list li > span'), s => s.textContent)"
    check(page.evaluate(chooser) == ["Title", "Year", "Seen"], label + ": the chooser's columns")
    # Still the user's to change; the defaults need no fragment.
    check("cols=" not in page.evaluate("location.hash"), label + ": the defaults went into the fragment")
    page.click("#columns summary")
    page.click("[aria-label='Move Seen up']")
    check(page.evaluate(COLUMN_HEAD) == ["", "Title", "Title", "Seen", "Year"], label + ": moving a column")
    check("cols=OriginalTitle%2Cc.Seen%2CYear" in page.evaluate("location.hash"),
          label + ": the moved columns are not in the fragment: " + page.evaluate("location.hash"))
    for fragment, head in [("#view=list&cols=Director%2CYear", ["", "Title", "Director", "Year"]),
                           ("#view=list&cols=", ["", "Title"])]:
        page = open_page(browser, export, fragment)
        check(page.evaluate(COLUMN_HEAD) == head, "%s: %s shows %s" % (label, fragment, page.evaluate(COLUMN_HEAD)))
    no_script_ran(page, label)


CHARTS = ("Object.fromEntries(Array.from(document.querySelectorAll('#summary [data-chart]'), c =>"
          " [c.dataset.chart, Array.from(c.querySelectorAll('li'), l =>"
          " [l.querySelector('.chart-label').textContent, Number(l.querySelector('.chart-count').textContent),"
          " (l.querySelector('.chart-titles') || {}).textContent || null])]))")


def test_summary(browser, export):
    """The summary's counts are those of the JSON export, and each is a link
    to the list of its movies."""
    label = "summary"
    page = open_page(browser, export, "#view=summary")
    charts = page.evaluate(CHARTS)
    check(page.evaluate("document.getElementById('movies').hidden"), label + ": the cards show too")
    movies = export.movies
    def counts(values):
        return collections.Counter(v for v in values if v not in (None, ""))
    def band(rating):
        return None if rating is None else "%d\u2013%d" % (min(9, int(rating)), min(9, int(rating)) + 1)
    want = {
        "category": counts(m["Category"] for m in movies),
        "media": counts(m["MediaType"] for m in movies),
        "decade": counts(None if m["Year"] is None else "%ds" % (m["Year"] // 10 * 10) for m in movies),
        "stars": counts(band(m["Rating"]) for m in movies),
        "borrower": counts(m["Borrower"] for m in movies),
    }
    for key, counted in want.items():
        got = {name: n for name, n, _ in charts.get(key, [])}
        check(got == dict(counted), "%s: %s counts %s, expected %s" % (label, key, got, dict(counted)))
    loans = {name: titles for name, _, titles in charts.get("borrower", [])}
    for borrower in want["borrower"]:
        lent = sorted(title(m) for m in movies if m["Borrower"] == borrower)
        check(sorted(loans[borrower].split(" \u00b7 ")) == lent,
              "%s: lent to %s: %s" % (label, borrower, loans[borrower]))
    check(sum(n for _, n, _ in charts["category"]) <= len(movies), label + ": a movie counted twice")
    # A count opens the list of its movies.
    for key, field in (("category", "Category"), ("borrower", "Borrower")):
        value, n, _ = charts[key][0]
        page = open_page(browser, export, "#view=summary")
        page.click("#summary [data-chart='%s'] li:first-child a" % key)
        page.wait_for("document.body.classList.contains('list')")
        got = sorted(page.evaluate(TITLES))
        check(got == sorted(title(m) for m in movies if m[field] == value) and len(got) == n,
              "%s: the link of %s %r shows %s" % (label, key, value, got))
        check(page.evaluate(COUNT).startswith("%d of %d" % (n, len(movies))), label + ": the count")
    no_script_ran(page, label)


def test_print(browser, export):
    """Printing a filtered page gives every movie the search and the filters
    show, and no other, however many there are; none on screen only."""
    label = "print"
    if not shutil.which("pdftotext"):
        check(False, label + ": pdftotext is missing (Debian package poppler-utils)")
        return
    page = open_page(browser, export, "#q=3&category=Horror")
    want = sorted(title(m) for m in export.movies if m["Category"] == "Horror" and "3" in json.dumps(m))
    drawn = page.evaluate("document.querySelectorAll('.card').length")
    check(drawn < len(want), "%s: %d cards drawn for %d movies" % (label, drawn, len(want)))
    pdf = base64.b64decode(page.call("Page.printToPDF")["data"])
    pdf_path = export.folder / "print.pdf"
    pdf_path.write_bytes(pdf)
    text = subprocess.run(["pdftotext", "-layout", str(pdf_path), "-"], check=True,
                          capture_output=True, text=True).stdout
    printed = re.findall(r"Movie \d{5}", text)
    check(sorted(printed) == [t[:len("Movie 00000")] for t in want], "%s: %d titles printed, %d expected" % (label, len(printed), len(want)))
    first_page = text.split("\f")[0]
    check("Printed" in first_page and "%d of 20000 movies" % len(want) in first_page,
          label + ": the first page lacks the catalog's name or the count")
    # Every printed row holds the list's columns.
    rows = [line for line in text.splitlines() if re.search(r"Movie \d{5}", line)]
    check(all("Director" in row and "Horror" in row for row in rows), label + ": rows lack their columns")
    # No page break cuts a row: each title of several lines ends on the page
    # where it starts.
    long_rows = 0
    for number, page_text in enumerate(text.split("\f"), 1):
        starts = re.findall(r"Movie (\d{5}),", page_text)
        ends = re.findall(r"\((\d{5})\)", page_text)
        check(sorted(starts) == sorted(ends), "%s: page %d cuts a row (%s begin, %s end there)"
              % (label, number, sorted(set(starts) - set(ends)), sorted(set(ends) - set(starts))))
        long_rows += len(starts)
    check(long_rows == sum(1 for t in want if t.endswith(")")),
          "%s: %d rows of several lines printed" % (label, long_rows))
    check(page.evaluate("document.getElementById('printout').childElementCount") == 0,
          label + ": the printout stays in the page")
    # Covers only when asked for.
    printed_covers = ("(() => { window.dispatchEvent(new Event('beforeprint'));"
                      " const n = document.querySelectorAll('#printout .print-cover').length;"
                      " window.dispatchEvent(new Event('afterprint')); return n; })()")
    check(page.evaluate(printed_covers) == 0, label + ": covers printed unasked")
    page.click("#print-covers")
    check(page.evaluate(printed_covers) == len(want), label + ": covers not printed when asked")
    no_script_ran(page, label)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--krxexport", required=True)
    parser.add_argument("--make-catalogs", required=True)
    parser.add_argument("--sample", required=True)
    options = parser.parse_args()
    if not chromium.find_chromium():
        print("skipped: chromium not found (Debian package chromium, or set KRX_CHROMIUM)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="krx-page-") as work:
        subprocess.run([options.make_catalogs, work], check=True)
        work_path = pathlib.Path(work)
        tests = [
            (test_hostile, Export(options.krxexport, work, work_path / "hostile.krx", "hostile")),
            (test_without_covers, Export(options.krxexport, work, work_path / "hostile.krx",
                                         "plain", pictures=False)),
            (test_empty, Export(options.krxexport, work, work_path / "empty.krx", "empty")),
            (test_many, Export(options.krxexport, work, work_path / "many.krx", "many")),
            (test_damaged, Export(options.krxexport, work, work_path / "damaged.krx", "damaged")),
            (test_sample, Export(options.krxexport, work, options.sample, "sample")),
            (test_embedded, Export(options.krxexport, work, work_path / "hostile.krx", "embedded",
                                   pictures=False, embed=True)),
            (test_sorting, Export(options.krxexport, work, work_path / "sorting.krx", "sorting")),
            (test_columns, Export(options.krxexport, work, work_path / "sorting.krx", "columns")),
            (test_chosen_columns, Export(options.krxexport, work, work_path / "sorting.krx", "chosen",
                                         options=["--columns", "Title=OriginalTitle,Year,Seen"])),
            (test_summary, Export(options.krxexport, work, options.sample, "summary")),
            (test_phone, Export(options.krxexport, work, options.sample, "phone")),
            (test_print, Export(options.krxexport, work, work_path / "print.krx", "print",
                                pictures=False)),
        ]
        passed = 0
        with chromium.Chromium() as browser:
            for test, export in tests:
                before = len(failures)
                try:
                    test(browser, export)
                except Exception:  # a broken page shows as a failed test, not a crash
                    failures.append(test.__name__)
                    traceback.print_exc()
                if len(failures) == before:
                    passed += 1
                print("%s: %s" % (test.__name__, "ok" if len(failures) == before else "FAILED"))
    print("%d passed, %d failed" % (passed, len(tests) - passed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
