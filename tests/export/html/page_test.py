"""The collection page in headless Chromium: hostile catalog text shows as text
and runs nothing, every cover loads from its file, no request leaves file:,
and searching, sorting, filtering, the detail view and the address's fragment
behave; also with no movies, without covers and with many movies.

    page_test.py --krxexport PATH --make-catalogs PATH --sample examples/sample.krx

Exits 77 (skipped) when Chromium or the websocket module is missing.
"""

import argparse
import json
import os
import pathlib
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

    def __init__(self, tool, work, catalog, name, pictures=True):
        self.folder = pathlib.Path(work) / name
        self.page = self.folder / "index.html"
        self.covers = self.folder / "covers"
        arguments = [tool, str(catalog), "--codepage", "UTF-8", "-q", "-o", str(self.page)]
        if pictures:
            arguments += ["--pictures", str(self.covers)]
        subprocess.run(arguments, check=True)
        json_text = subprocess.run([tool, str(catalog), "--codepage", "UTF-8", "-q"],
                                   check=True, capture_output=True).stdout
        self.movies = json.loads(json_text)["movies"]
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
    check(page.evaluate("document.scripts.length") == 2, label + ": a script element was added")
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
        "year": lambda m: m["Year"],
        "rating": lambda m: m["Rating"],
        "number": lambda m: m["Number"],
        "added": lambda m: m["Date"],
    }
    for name, key in sorts.items():
        page.evaluate("(() => { const s = document.getElementById('sort'); s.value = '%s';"
                      " s.dispatchEvent(new Event('change')); })()" % name)
        want = titles_by(export.movies, key)
        check(page.evaluate(TITLES) == want, "%s: sorted by %s: %s" % (label, name, page.evaluate(TITLES)))
        page.click("#order")
        check(page.evaluate(TITLES) == want[::-1], "%s: sorted by %s, descending" % (label, name))
        page.click("#order")

    # Filters: category, media type, the custom list field.
    page.evaluate("(() => { const s = document.getElementById('sort'); s.value = 'number';"
                  " s.dispatchEvent(new Event('change')); })()")
    def choose(key, value):
        page.evaluate("(() => { const s = document.querySelector('[data-filter=\"%s\"]');"
                      " s.value = %s; s.dispatchEvent(new Event('change')); })()"
                      % (key, json.dumps(value)))
    filters = [
        ("category", "Comédie", lambda m: m["Category"] == "Comédie"),
        ("media", "DVD", lambda m: m["MediaType"] == "DVD"),
        ("c.Shelf", "Bottom", lambda m: m["custom"]["Shelf"] == "Bottom"),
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
                        " document.body.classList.contains('list')]") == ["director", "number", True],
          label + ": a reload lost the controls")

    # The detail view, from the keyboard: Enter opens a card, Esc closes it.
    page = open_page(browser, export, "#sort=number")
    for place, movie in enumerate(export.movies, 1):
        page.evaluate("document.querySelector('a.card[data-place=\"%d\"]').focus()" % place)
        page.key("Enter", key_code=13, text="\r")
        page.wait_for("document.getElementById('detail').open")
        check_detail(page, movie, label)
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


def check_detail(page, movie, label):
    """The open detail view shows every field of `movie`, custom fields included."""
    text = page.evaluate("document.getElementById('detail').innerText")
    values = [str(v) for v in movie.values() if isinstance(v, (str, int)) and not isinstance(v, bool)]
    values += [str(v) for v in movie["custom"].values() if v is not None and not isinstance(v, bool)]
    for value in values:
        check(value.replace("\r\n", "\n") in text,
              "%s: the detail of %r lacks %r" % (label, title(movie), value))
    fields = 31 + len(movie["custom"]) + (1 if movie["picture"] else 0)
    check(page.evaluate("document.querySelectorAll('#detail dt').length") == fields,
          "%s: the detail of %r does not list every field" % (label, title(movie)))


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
    check_detail(page, export.movies[2], label)
    no_script_ran(page, label)
    only_file_requests(page, label)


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
