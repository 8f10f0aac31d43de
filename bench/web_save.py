#!/usr/bin/env python3
"""The memory a save of krx.html takes in headless Chromium: a generated
catalog opened, then saved as JSON into a picked file (a stand-in for the
File System Access API's file that lets each part go once written, as a disk
would) and as a download (one Blob of parts); for each, the time and the
growth of the browser process's resident memory and the most any renderer's
grew while it runs (sampled every 50 ms; resident memory, so a rough
figure), and whether the saved bytes are the native build's.

    bench/web_save.py KRX_HTML NATIVE_BUILD [MOVIES] [WORK]

MOVIES defaults to 100,000 (a 260 MB catalog, a 153 MB JSON); WORK to
/tmp/krx-web-save-bench.
"""
import pathlib
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "export" / "html"))
import chromium  # noqa: E402

# A picked file that writes nowhere: it counts the bytes and lets them go.
PICKED = """
window.written = 0;
window.showSaveFilePicker = () => Promise.resolve({createWritable: () => Promise.resolve({
  write(data) {
    written += data instanceof Blob ? data.size : data.byteLength;
    return new Promise(done => setTimeout(done, 1));
  },
  close() { return Promise.resolve(); },
  abort() { return Promise.resolve(); },
})});
"""


def resident_mib(browser_pid):
    """Each of the browser's processes' resident memory in MiB, by pid; the
    browser process's own under the pid 0."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,rss=,args="], capture_output=True,
                         text=True).stdout
    sizes = {}
    for line in out.splitlines():
        pid, rss, args = line.split(None, 2)
        if int(pid) == browser_pid:
            sizes[0] = int(rss) // 1024
        elif "--type=renderer" in args:
            sizes[int(pid)] = int(rss) // 1024
    return sizes


def measure(browser, action, done):
    """Runs `action`, waits for `done`: the seconds, the browser process's
    growth and the most any renderer grew meanwhile."""
    start = resident_mib(browser.process.pid)
    peak = dict(start)
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            for pid, size in resident_mib(browser.process.pid).items():
                peak[pid] = max(peak.get(pid, 0), size)
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    began = time.monotonic()
    action()
    done()
    seconds = time.monotonic() - began
    time.sleep(1)
    stop.set()
    sampler.join()
    growth = {pid: size - start.get(pid, 0) for pid, size in peak.items()}
    return seconds, growth.get(0, 0), max(size for pid, size in growth.items() if pid != 0)


def main():
    page_file, native = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    movies = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    work = pathlib.Path(sys.argv[4] if len(sys.argv) > 4 else "/tmp/krx-web-save-bench")
    work.mkdir(parents=True, exist_ok=True)
    catalog = work / f"mixed-{movies}.krx"
    if not catalog.exists():
        subprocess.run([str(native / "bench" / "make_bench_catalogs"), "mixed", str(movies),
                        str(catalog), "41"], check=True, capture_output=True)
    reference = work / "native.json"
    subprocess.run([str(native / "krxexport"), "-q", "--overwrite", "-o", str(reference),
                    str(catalog)], check=True, env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
    size = reference.stat().st_size
    print(f"{catalog.name}: {catalog.stat().st_size:,} bytes, its JSON {size:,} bytes")
    downloads = work / "downloads"
    with chromium.Chromium() as browser:
        page = browser.open(page_file.as_uri())
        node = page.call("DOM.querySelector", selector="#file",
                         nodeId=page.call("DOM.getDocument")["root"]["nodeId"])["nodeId"]
        page.evaluate("document.getElementById('locale').value = 'en_US'")
        page.call("DOM.setFileInputFiles", files=[str(catalog)], nodeId=node)
        page.wait_for("!document.getElementById('save').hidden", timeout=600)
        # The collection page let go, so that only the save is measured.
        page.evaluate("document.getElementById('collection').src = 'about:blank'")
        time.sleep(2)
        saved = "document.getElementById('status').textContent.endsWith('is saved.')"
        page.evaluate("document.getElementById('status').textContent = ''")
        page.evaluate(PICKED)
        seconds, browser_growth, renderer_growth = measure(
            browser, lambda: page.click("#save button[data-format='json']"),
            lambda: page.wait_for(saved, timeout=600))
        same = page.evaluate("written") == size
        print(f"picked file: {seconds:.1f} s, browser +{browser_growth} MiB, "
              f"renderer +{renderer_growth} MiB, {'all' if same else 'NOT all'} bytes written")

        shutil.rmtree(downloads, ignore_errors=True)
        downloads.mkdir()
        browser.call("Browser.setDownloadBehavior", behavior="allow",
                     downloadPath=str(downloads), eventsEnabled=True)
        page.evaluate("document.getElementById('status').textContent = ''")
        page.evaluate("window.showSaveFilePicker = undefined")
        target = downloads / f"{catalog.stem}.json"

        def downloaded():
            page.wait_for(saved, timeout=600)
            while not target.exists() or any(downloads.glob("*.crdownload")):
                time.sleep(0.1)

        seconds, browser_growth, renderer_growth = measure(
            browser, lambda: page.click("#save button[data-format='json']"), downloaded)
        same = target.read_bytes() == reference.read_bytes()
        print(f"download:    {seconds:.1f} s, browser +{browser_growth} MiB, "
              f"renderer +{renderer_growth} MiB, {'the native' if same else 'NOT the native'} "
              "bytes")


if __name__ == "__main__":
    main()
