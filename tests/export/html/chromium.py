"""Headless Chromium driven over the DevTools protocol (python3-websocket).

    with Chromium() as browser:
        page = browser.open("file:///tmp/site/index.html")
        page.evaluate("document.title")

Every request the page makes, every uncaught exception, console error and
JavaScript dialog is recorded on the page.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

import websocket


# The controls on the screen smaller than a finger (44 px either way), as
# [id or class, width, height] each: a checkbox inside its label counts as the
# label, a file button drawn as its label (#drop label) as that label.
SMALL_TARGETS = """(() => Array.from(document.querySelectorAll(
    'button, input, select, summary, a.card, label.check, #drop label')).filter(e => {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight &&
    getComputedStyle(e).visibility !== 'hidden' && getComputedStyle(e).opacity !== '0' &&
    !e.closest('.hidden, .label, .skip') && (r.width < 44 || r.height < 44) &&
    !(e.type === 'checkbox' && e.closest('label.check'));
}).map(e => [e.id || e.className || e.tagName, Math.round(e.getBoundingClientRect().width),
             Math.round(e.getBoundingClientRect().height)]))()"""


def find_chromium():
    """Chromium from $KRX_CHROMIUM or the PATH, or None."""
    return os.environ.get("KRX_CHROMIUM") or shutil.which("chromium")


class Chromium:
    def __init__(self, width=1280, height=2000, arguments=()):
        self.size = (width, height)
        self.arguments = list(arguments)

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="krx-chromium-")
        arguments = [
            find_chromium(), "--headless=new", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-extensions", "--remote-debugging-address=127.0.0.1",
            "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
            "--window-size=%d,%d" % self.size] + self.arguments + ["about:blank"]
        # Chromium will not start as root with its sandbox; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while True:
            if os.path.exists(port_file):
                lines = open(port_file).read().split("\n")
                if len(lines) >= 2 and lines[1]:
                    break
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.__exit__(None, None, None)
                raise RuntimeError("Chromium did not start")
            time.sleep(0.05)
        self.socket = websocket.create_connection(
            "ws://127.0.0.1:%s%s" % (lines[0], lines[1]), suppress_origin=True, timeout=60)
        self.next_id = 0
        self.events = []
        return self

    def __exit__(self, *_):
        if getattr(self, "socket", None):
            self.socket.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def open(self, url):
        """A new tab showing `url`, once it has loaded."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, session, target)
        for domain in ("Page", "Network", "Runtime", "Log"):
            self.call(domain + ".enable", session)
        page.navigate(url)
        return page


class Page:
    def __init__(self, browser, session, target):
        self.browser = browser
        self.session = session
        self.target = target

    def call(self, method, **params):
        return self.browser.call(method, self.session, **params)

    # A load is over when the new document says so; a load event would not
    # do, as the tab's first blank page may report its own late.
    def navigate(self, url):
        self.call("Page.navigate", url=url)
        self._wait_loaded("document.readyState === 'complete' && location.href === %s"
                          % json.dumps(url))

    def reload(self):
        origin = self.evaluate("performance.timeOrigin")
        self.call("Page.reload")
        self._wait_loaded("document.readyState === 'complete' && performance.timeOrigin !== %r"
                          % origin)

    def _wait_loaded(self, expression, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.evaluate(expression):
                    return
            except RuntimeError:  # between two documents
                pass
            if time.monotonic() > deadline:
                raise TimeoutError(expression)
            time.sleep(0.02)

    def evaluate(self, expression):
        """The value of a JavaScript expression (promises awaited)."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(expression)
            time.sleep(0.02)

    def wait_for_events(self, method, count, timeout=10):
        """Until `count` events of one kind were recorded, or the time is up."""
        deadline = time.monotonic() + timeout
        while len(self.recorded(method)) < count and time.monotonic() < deadline:
            self.evaluate("0")  # a round trip, which reads what came before its reply
            time.sleep(0.02)

    def key(self, key, code=None, text=None, key_code=0):
        """A key pressed and released, as from a keyboard."""
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code or key,
                "windowsVirtualKeyCode": key_code}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code or key,
                  windowsVirtualKeyCode=key_code)

    def type(self, text):
        self.call("Input.insertText", text=text)

    def click(self, selector):
        """A mouse click in the middle of the first element that `selector` matches."""
        box = self.evaluate(
            "(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'center'});"
            " const r = e.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                      clickCount=1)

    def recorded(self, method):
        """The events of one kind recorded for this page so far."""
        return [event["params"] for event in self.browser.events
                if event.get("method") == method and event.get("sessionId") == self.session]

    def screenshot(self, path):
        import base64
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
