"""The performance table of scripts/bench: runs every benchmark once against the simulators on
loopback and prints one table. Arguments: ROOT BUILD [SECTIONS], SECTIONS a comma list of memory,
online, e2e, parts (default all). DOVRELAY_BENCH_ENGINES picks the browser engines measured
(default "embedded,chromium"); the Chromium rows are left out when no Chromium is installed."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root, build = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp(prefix="dovrelay-bench-")
procs = []
env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
           DOVRELAY_KEY_FILE=os.path.join(tmp, "secret.key"),
           XDG_CONFIG_HOME=os.path.join(tmp, "config"),  # where the program's "Installed" flag lands
           DOVRELAY_BUILD_DIR=build)
if os.geteuid() == 0:
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
rows = []
only = sys.argv[3].split(",") if len(sys.argv) > 3 else []
engines = [e for e in os.environ.get("DOVRELAY_BENCH_ENGINES", "embedded,chromium").split(",") if e]
if "chromium" in engines and not any(shutil.which(n) for n in ("chromium", "chromium-browser", "google-chrome")):
    engines.remove("chromium")


def want(section):
    return not only or section in only


def row(what, figure, goal="", verdict=""):
    rows.append((what, figure, goal, verdict))
    print(f"  {what}: {figure}", file=sys.stderr)


def start(args, **kw):
    p = subprocess.Popen(args, env=env, **kw)
    procs.append(p)
    return p


def port_of(path):
    for _ in range(100):
        if os.path.exists(path) and open(path).read().strip():
            return int(open(path).readline())
        time.sleep(0.1)
    sys.exit(f"no port in {path}")


def simulators(name, messages, scan, *knobs):
    queue = os.path.join(tmp, f"{name}-queue.json")
    json.dump([{"OutgoingID": 7000 + i, "MessageBody": f"Bench message {i}", "Destination": f"55119{i:08d}"}
               for i in range(messages)], open(queue, "w"))
    bport_file, wport_file = os.path.join(tmp, f"{name}-b.port"), os.path.join(tmp, f"{name}-w.port")
    start([f"{build}/sim/business/dovrelay-business-sim", "--queue", queue, "--user", "demo", "--password", "demo",
           "--entity-id", "1000"], stdout=open(bport_file, "w"), stderr=subprocess.DEVNULL)
    start([f"{build}/sim/webclient/dovrelay-websim", "--knob", f"scan={scan}", *knobs,
           "--record", os.path.join(tmp, f"{name}-page.jsonl")], stdout=open(wport_file, "w"),
          stderr=subprocess.DEVNULL)
    return port_of(bport_file), port_of(wport_file)


def program_folder(name, wport, delay, engine="embedded"):
    d = os.path.join(tmp, name)
    os.makedirs(d)
    shutil.copy(f"{build}/src/app/Dovrelay", d)
    shutil.copy(f"{build}/sim/webclient/js.abr", d)
    with open(os.path.join(d, "Settings.ini"), "w", newline="") as f:
        f.write(f"[Settings]\r\ndelayBetweenMessagesInSeconds={delay}\r\n"
                f"[Dovrelay]\r\nWebClientUrl=http://127.0.0.1:{wport}/\r\nBrowserEngine={engine}\r\n")
    return d


def dovrelay(folder, bport):
    return start([os.path.join(folder, "Dovrelay"), "-autosend", f"soapurl=http://127.0.0.1:{bport}",
                  "entityid=1000", "username=demo", "password=demo"],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pss(pid):
    out = subprocess.run([sys.executable, f"{root}/bench/lib/tree-memory.py", str(pid)], capture_output=True,
                         text=True).stdout.split()
    return float(out[1]) if out else 0.0


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()


REGISTRY = os.path.join(env["XDG_CONFIG_HOME"], "Talvesco", "WhatsApp.conf")


def installed_flag():
    path = REGISTRY
    try:
        return re.search(r"^Installed=(true|1)\s*$", open(path).read(), re.M) is not None
    except OSError:
        return False


try:
    cores = os.cpu_count()
    if want("memory"):
        # 1. Memory side by side: the demo's settings (pause 1 s) and, at the same time, the bare probe on the
        # same simulator page. Both trees are sampled together twice a second; PSS counts shared pages once.
        print("memory: the program and the bare probe side by side", file=sys.stderr)
        bport, wport = simulators("mem", 20, 200)
        folder = program_folder("mem", wport, 1)
        prog = dovrelay(folder, bport)
        probe = start([f"{build}/bench/probe/bench_probe", f"http://127.0.0.1:{wport}/"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples = []
        while prog.poll() is None:
            samples.append((pss(prog.pid), pss(probe.pid)))
            time.sleep(0.5)
        stop(probe)
        sent = sum('"WAPI.sendMessageToID"' in l for l in open(os.path.join(tmp, "mem-page.jsonl")))
        busy = [s for s in samples if s[0] > 0 and s[1] > 0]
        peak_prog, peak_probe = max(s[0] for s in busy), max(s[1] for s in busy)
        med_prog, med_probe = statistics.median(s[0] for s in busy), statistics.median(s[1] for s in busy)
        ratio = peak_prog / peak_probe
        row(f"memory, whole process tree, PSS, peak over the run ({sent} messages sent)",
            f"{peak_prog:.0f} MB (median {med_prog:.0f})", "< 250 MB", "met" if peak_prog < 250 else "MISSED")
        row("memory of the bare probe in the same run, PSS, peak", f"{peak_probe:.0f} MB (median {med_probe:.0f})")
        row("program / probe, peak PSS", f"{ratio:.2f}", "<= 1.15", "met" if ratio <= 1.15 else "MISSED")
        for p in procs:
            stop(p)
        procs.clear()
        for engine in [e for e in engines if e != "embedded"]:
            # The same run with the other engine: its whole tree (browser, zygotes, GPU, utilities, renderers).
            print(f"memory: the program on {engine}", file=sys.stderr)
            bport, wport = simulators(f"mem-{engine}", 20, 200)
            prog = dovrelay(program_folder(f"mem-{engine}", wport, 1, engine), bport)
            other = []
            while prog.poll() is None:
                other.append(pss(prog.pid))
                time.sleep(0.5)
            other = [s for s in other if s > 0]
            sent = sum('"WAPI.sendMessageToID"' in l for l in open(os.path.join(tmp, f"mem-{engine}-page.jsonl")))
            peak = max(other) if other else float("nan")
            row(f"memory on {engine}, whole process tree, PSS, peak ({sent} messages sent)",
                f"{peak:.0f} MB (min {min(other):.0f}, median {statistics.median(other):.0f})" if other else "no figure")
            r = peak / peak_prog
            row(f"{engine} / embedded, peak PSS of the whole tree", f"{r:.2f}", "<= 1.3", "met" if r <= 1.3 else "MISSED")
            for p in procs:
                stop(p)
            procs.clear()

    if want("online"):
        # 2. Start to ONLINE with a logged-in profile: a first run logs in (empty queue, so it closes by
        # itself and the profile is written out); then each run starts from the same folder and the same
        # page origin and is timed from process start to the "Installed" flag that ONLINE sets.
        print("start to ONLINE", file=sys.stderr)
        # The simulated page changes its title 4 times, 250 ms apart by default, before it is ready; 50 ms
        # apart here, so the figure is the program's own path.
        for engine in engines:
            bport, wport = simulators(f"online-{engine}", 0, 200, "--knob", "titleGap=50")
            folder = program_folder(f"online-{engine}", wport, 0, engine)
            lock_note = os.path.join(folder, "test.txt")  # left when another sender of this account runs
            times, tries = [], 0
            while len(times) < 4 and tries < 40:
                tries += 1
                if os.path.exists(REGISTRY):
                    os.remove(REGISTRY)  # the flag of the run before
                t0 = time.monotonic()
                p = dovrelay(folder, bport)
                while not installed_flag() and p.poll() is None and time.monotonic() - t0 < 120:
                    time.sleep(0.005)
                if installed_flag():
                    times.append((time.monotonic() - t0) * 1000)
                p.wait(600)
                if os.path.exists(lock_note):
                    os.remove(lock_note)
                    time.sleep(5)
            times = times[1:]  # the first run logs in
            probe_times = []
            for i in range(3 if engine == "embedded" else 0):
                ready = os.path.join(tmp, f"probe-ready-{i}")
                t0 = time.time() * 1000
                p = start([f"{build}/bench/probe/bench_probe", f"http://127.0.0.1:{wport}/", ready],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                while not (os.path.exists(ready) and open(ready).read().strip()) and time.time() * 1000 - t0 < 60000:
                    time.sleep(0.005)
                probe_times.append(int(open(ready).read()) - t0)
                stop(p)
            for p in procs:
                stop(p)
            procs.clear()
            # settle wait of the runtime start, tmrActivate, the first 1 s injection tick, the 40 ms of Th_Initializing
            waits = 2000 + 100 + 1000 + 40
            med = statistics.median(times) if times else float("nan")
            row(f"start to ONLINE on {engine}, logged-in profile, median of {len(times)}",
                f"{med:.0f} ms (min {min(times, default=0):.0f}, max {max(times, default=0):.0f}; "
                f"runs {', '.join(f'{t:.0f}' for t in times)})",
                f"<= {waits + 500} ms", "met" if med <= waits + 500 else "MISSED")
            if engine == "embedded":
                row("bare probe: start to page loaded, median of 3", f"{statistics.median(probe_times):.0f} ms")

    if want("e2e"):
        # 3. Time per message above the floor, from the whole-program benchmark.
        for engine in engines:
            print(f"time per message (bench/e2e/run 40 {engine})", file=sys.stderr)
            e2e = subprocess.run(["bash", f"{root}/bench/e2e/run", "40", engine], env=env, capture_output=True,
                                 text=True).stdout
            m = re.search(r"time per message: (\d+) ms; above the 2000 ms floor: (-?\d+) ms \((-?[\d.]+) %\)", e2e)
            n = re.search(r"messages sent: (\d+) of (\d+)", e2e)
            if m and n:
                row(f"time per message on {engine} ({n.group(1)} of {n.group(2)} messages sent, no pause)",
                    f"{m.group(1)} ms, {m.group(2)} ms above the 2000 ms floor",
                    "< 5 % of the floor", f"{m.group(3)} % " + ("met" if float(m.group(3)) < 5 else "MISSED"))
            else:
                row("time per message", "no figure: " + e2e.strip().replace("\n", "; "))

    if want("parts"):
        # 4. The component benchmarks.
        print("console, records, SOAP", file=sys.stderr)
        out = subprocess.run([f"{build}/bench/console/bench_console", "1000", "10"], env=env, capture_output=True,
                             text=True).stdout
        m = re.search(r"dispatched (\d+) in ([\d.]+) s: (\d+) lines/s", out)
        row("console dispatch, 1000 lines, 10 ms construction wait", f"{m.group(3)} lines/s" if m else out.strip())
        out = subprocess.run([f"{build}/bench/console/bench_console", "10000", "0"], env=env, capture_output=True,
                             text=True).stdout
        m = re.search(r"dispatched (\d+) in ([\d.]+) s: (\d+) lines/s", out)
        row("console dispatch, 10000 lines, no wait (intake's own cost)", f"{m.group(3)} lines/s" if m else out.strip())
        out = subprocess.run([f"{build}/bench/records/bench_records"], env=env, capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"(.*?)\s+bare parse\s+([\d.]+) ms\s+records\s+([\d.]+) ms\s+ratio ([\d.]+)", line)
            if m:
                row(f"record mapping: {m.group(1)}", f"{m.group(3)} ms (bare parse {m.group(2)} ms, x{m.group(4)})")
        out = subprocess.run([f"{build}/bench/soap/bench_soap"], env=env, capture_output=True, text=True).stdout
        m = re.search(r"round trips:\s+(\d+) in ([\d.]+) s = (\d+) per second", out)
        c = re.search(r"client CPU per call:\s+([\d.]+) us", out)
        row("SOAP round trips, Outgoing_get of 20 messages", f"{m.group(3)} per second, client CPU {c.group(1)} us a call"
            if m and c else out.strip())
finally:
    for p in procs:
        stop(p)
    shutil.rmtree(tmp, ignore_errors=True)

w = [max(len(r[i]) for r in rows + [("what", "figure", "goal", "verdict")]) for i in range(4)]
print(f"Dovrelay performance, {cores} cores ({os.uname().machine}), one run each")
print(" | ".join(h.ljust(w[i]) for i, h in enumerate(("what", "figure", "goal", "verdict"))))
print("-+-".join("-" * x for x in w))
for r in rows:
    print(" | ".join(r[i].ljust(w[i]) for i in range(4)))
