#!/usr/bin/env python3
"""Pictures of the web console's pages in the system's Chromium (headless, DevTools on a pipe).

usage: console-shot.py CONSOLE_URL TOKEN OUT.png[=PATH[@WIDTHxHEIGHT]] ...
Each OUT=PATH is the page PATH (default /) as a PNG of that size (default 1100x760; a width under
600 is drawn as a phone). The token is typed into the console's login form once, as an operator
does; it is never written anywhere.
"""
import base64, json, os, shutil, subprocess, sys, tempfile, time


class Browser:
    def __init__(self, profile):
        exe = next(p for p in (shutil.which(n) for n in ("chromium", "chromium-browser")) if p)
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [exe, "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + profile,
                "--no-first-run", "--disable-gpu", "--hide-scrollbars", "--window-size=1100,760"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.proc = subprocess.Popen(args + ["about:blank"], pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL,
                                     preexec_fn=lambda: self._pipes_at_3_and_4(to_browser_r, from_browser_w))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0

    @staticmethod
    def _pipes_at_3_and_4(read_end, write_end):
        # Copies first, so that neither end is overwritten by the other's move; dup2 makes them
        # survive the exec.
        a, b = os.dup(read_end), os.dup(write_end)
        os.dup2(a, 3)
        os.dup2(b, 4)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError("the browser ended")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def close(self):
        self.proc.kill()
        self.proc.wait()


def main():
    url, token, shots = sys.argv[1].rstrip("/"), sys.argv[2], sys.argv[3:]
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        b = Browser(profile)
        try:
            target = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            s = b.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]

            def evaluate(expression):
                return b.call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                              session=s).get("result", {}).get("value")

            def wait_for(expression, tries=75):
                for _ in range(tries):
                    time.sleep(0.2)
                    if evaluate(expression):
                        return True
                return False

            def size(width, height):
                b.call("Emulation.setDeviceMetricsOverride",
                       {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600},
                       session=s)

            size(1100, 760)
            # Logged in through the console's own form, as an operator does: the session then lives
            # in this tab and every page below uses it.
            b.call("Page.navigate", {"url": url + "/login"}, session=s)
            wait_for("document.readyState === 'complete' && !!document.getElementById('token')")
            evaluate("document.getElementById('token').value = %s; document.forms[0].requestSubmit();"
                     % json.dumps(token))
            if not wait_for("document.body && document.body.dataset.page === 'status'"):
                raise RuntimeError("the console's login did not succeed")
            for shot in shots:
                out, _, rest = shot.partition("=")
                path, _, dims = rest.partition("@")
                width, _, height = (dims or "1100x760").partition("x")
                size(int(width), int(height))
                b.call("Page.navigate", {"url": url + (path or "/")}, session=s)
                # The pages fill themselves from the JSON routes; a QR code image loads too.
                wait_for("document.readyState === 'complete' && (!document.getElementById('fresh') || "
                         "document.getElementById('fresh').textContent.startsWith('Updated')) && "
                         "[...document.images].every(i => i.closest('[hidden]') || (i.complete && i.naturalWidth))",
                         50)
                time.sleep(1.0)
                png = b.call("Page.captureScreenshot", {"format": "png"}, session=s)["data"]
                with open(out, "wb") as f:
                    f.write(base64.b64decode(png))
                print(out)
        finally:
            b.close()


if __name__ == "__main__":
    main()
