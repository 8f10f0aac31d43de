"""The collection page of a large catalog in headless Chromium: how soon the
first titles show after the page is opened, how soon a search or a sort
answers, and how long printing every movie takes.

    bench/html_page.py --krxexport build/krxexport \
        --make-bench-catalogs build/bench/make_bench_catalogs [--movies 20000] [--runs 5] [WORK]

Writes `make_bench_catalogs pictures N` (text-heavy movies with 50 KB
pictures) and its page with --pictures into WORK (default
/tmp/krx-html-bench), then opens the page RUNS times, each in a new tab of one
headless Chromium (Debian package chromium; python3-websocket), and prints:

- first titles: from the start of the navigation to the first frame drawn
  after the first card is in the page (performance.now() in the page);
- search: from the input event of a query typed into the search box to the
  first frame drawn after the count shows its result, for several queries;
- sort: from choosing a field (or the other direction) to the first frame
  drawn after it, for a standard and a custom field of each kind;
- print: Page.printToPDF of every movie (and of a search's), RUNS times
  each in a new tab, as the DevTools client waits for it, with the PDF's
  pages.

Targets: first titles within 1 s, each search or sort within 300 ms,
printing within 10 s.
"""

import argparse
import base64
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "export", "html"))
import chromium  # noqa: E402

# Runs in the page before its own script: the time of the first frame after
# the first card appears.
WATCH_FIRST_CARD = """
window.__bench = {};
new MutationObserver((changes, observer) => {
  if (!document.querySelector('.card')) return;
  observer.disconnect();
  window.__bench.cardAdded = performance.now();
  requestAnimationFrame(() => setTimeout(() => { window.__bench.firstTitles = performance.now(); }, 0));
}).observe(document, {childList: true, subtree: true});
"""

# Types a query and resolves with the milliseconds until the answer is drawn.
SEARCH = """
new Promise((resolve) => {
  const search = document.getElementById('search');
  const count = document.getElementById('count');
  const before = count.textContent;
  let start = 0;
  search.addEventListener('input', () => { start = performance.now(); }, {once: true, capture: true});
  new MutationObserver((changes, observer) => {
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => resolve([performance.now() - start, count.textContent]), 0));
  }).observe(count, {childList: true, characterData: true, subtree: true});
  search.value = %s;
  search.dispatchEvent(new Event('input', {bubbles: true}));
})
"""

QUERIES = ["river", "NIGHT house", "zzzz-no-such-movie", "the", ""]

# Chooses a sort (or clicks the order button for "desc") and resolves with the
# milliseconds until the next frame is drawn.
SORT = """
new Promise((resolve) => {
  const start = performance.now();
  if (%(key)s === 'desc') {
    document.getElementById('order').click();
  } else {
    const sort = document.getElementById('sort');
    sort.value = %(key)s;
    sort.dispatchEvent(new Event('change'));
  }
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
})
"""

SORTS = ["Year", "desc", "Rating", "Director", "desc", "Date", "c.Rank", "c.Bought", "c.Edition",
         "title", "desc"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--krxexport", required=True)
    parser.add_argument("--make-bench-catalogs", required=True)
    parser.add_argument("--movies", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("work", nargs="?", default="/tmp/krx-html-bench")
    options = parser.parse_args()
    if not chromium.find_chromium():
        sys.exit("bench: chromium not found (Debian package chromium)")
    os.makedirs(options.work, exist_ok=True)
    catalog = os.path.join(options.work, "pictures-%d.krx" % options.movies)
    if not os.path.exists(catalog):
        subprocess.run([options.make_bench_catalogs, "pictures", str(options.movies), catalog],
                       check=True)
    site = os.path.join(options.work, "site-%d" % options.movies)
    subprocess.run(["rm", "-rf", site], check=True)
    page_path = os.path.join(site, "index.html")
    subprocess.run([options.krxexport, "-q", "-o", page_path, "--pictures",
                    os.path.join(site, "covers"), catalog], check=True)
    print("page: %s, %.1f MB, %d movies" % (page_path, os.path.getsize(page_path) / 1e6,
                                            options.movies))

    first_titles = []
    searches = {query: [] for query in QUERIES}
    sorts = {}
    with chromium.Chromium(1280, 900) as browser:
        for run in range(options.runs):
            page = browser.open("about:blank")
            page.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH_FIRST_CARD)
            page.navigate("file://" + os.path.abspath(page_path))
            first_titles.append(page.wait_for("window.__bench.firstTitles", 30))
            drawn = page.evaluate("document.querySelectorAll('.card').length")
            for query in QUERIES:
                took, count = page.evaluate(SEARCH % json.dumps(query))
                searches[query].append(took)
                if run == 0:
                    print("  search %-22r -> %s" % (query, count))
            previous = "title"
            for key in SORTS:
                name = previous + " descending" if key == "desc" else key
                sorts.setdefault(name, []).append(page.evaluate(SORT % {"key": json.dumps(key)}))
                previous = previous if key == "desc" else key
            page.call("Target.closeTarget", targetId=page.target)
        # Each print in a new tab, the two queries taking turns.
        prints = {query: [] for query in ("", "river")}
        for _ in range(options.runs):
            for query, results in prints.items():
                page = browser.open("file://" + os.path.abspath(page_path) + ("#q=" + query if query else ""))
                page.wait_for("document.getElementById('count').textContent")
                start = time.monotonic()
                pdf = base64.b64decode(page.call("Page.printToPDF")["data"])
                took = time.monotonic() - start
                count = page.evaluate("document.getElementById('count').textContent")
                pages = pdf.count(b"/Type /Page") - pdf.count(b"/Type /Pages")
                results.append((took, count, pages, len(pdf)))
                page.call("Target.closeTarget", targetId=page.target)
    print("cards drawn at once: %d" % drawn)

    def figures(values):
        return "median %6.0f ms, max %6.0f ms" % (statistics.median(values), max(values))
    print("first titles:                  %s   (target 1000 ms)" % figures(first_titles))
    for query, values in searches.items():
        print("search %-22r  %s   (target 300 ms)" % (query, figures(values)))
    for name, values in sorts.items():
        print("sort %-24s  %s   (target 300 ms)" % (name, figures(values)))
    for query, results in prints.items():
        took = [result[0] for result in results]
        _, count, pages, size = results[0]
        print("print %-10r %-22s median %5.1f s, max %5.1f s, %d pages, %.1f MB of PDF   (target 10 s)"
              % (query, count, statistics.median(took), max(took), pages, size / 1e6))


if __name__ == "__main__":
    main()
