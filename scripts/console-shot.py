#!/usr/bin/env python3
"""Pictures of the web console's pages in the system's Chromium (headless, DevTools on a pipe).

usage: console-shot.py CONSOLE_URL TOKEN OUT.png[=PATH] ...
Each OUT=PATH is the page PATH (default /) as a 1100x760 PNG. The token goes in an Authorization
header of every request, as a supervisor would send it; it is never written anywhere.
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
            b.call("Network.enable", session=s)
            b.call("Network.setExtraHTTPHeaders", {"headers": {"Authorization": "Bearer " + token}}, session=s)
            b.call("Emulation.setDeviceMetricsOverride",
                   {"width": 1100, "height": 760, "deviceScaleFactor": 1, "mobile": False}, session=s)
            for shot in shots:
                out, _, path = shot.partition("=")
                b.call("Page.navigate", {"url": url + (path or "/")}, session=s)
                # The pages fill themselves from the JSON routes; a QR code image loads too.
                for _ in range(50):
                    time.sleep(0.2)
                    done = b.call("Runtime.evaluate", {"expression": "document.readyState === 'complete' && "
                                  "[...document.images].every(i => i.hidden || i.closest('[hidden]') || i.complete)",
                                  "returnByValue": True}, session=s)
                    if done.get("result", {}).get("value"):
                        break
                time.sleep(1.5)
                png = b.call("Page.captureScreenshot", {"format": "png"}, session=s)["data"]
                with open(out, "wb") as f:
                    f.write(base64.b64decode(png))
                print(out)
        finally:
            b.close()


if __name__ == "__main__":
    main()
