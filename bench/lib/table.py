"""The performance table of scripts/bench: runs the benchmarks against the simulators on loopback and
prints one table. Arguments: ROOT BUILD [SECTIONS], SECTIONS a comma list of e2e40, memory, online,
e2e100, parts (e2e: both e2e sections) run in that order (default all). Every timing is given as min / median / max with the runs or gaps over its goal; a goal
gets a verdict only from a run that did all its work (every message sent once and reported sent),
otherwise the row says what was missing. DOVRELAY_BENCH_SETTINGS ("Key=Value,...") adds [Dovrelay]
settings to every program run and names them in the setup column. DOVRELAY_BENCH_ENGINES ("embedded,chromium,
headless-shell") runs each section once per engine (ENGINE_SETTINGS) and compares each tree with the embedded one."""
import contextlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dovbench as db  # noqa: E402

root, build = sys.argv[1], sys.argv[2]
only = sys.argv[3].split(",") if len(sys.argv) > 3 else []
tmp = tempfile.mkdtemp(prefix="dovrelay-bench-")
bench = db.Workbench(build, tmp)
base_settings = dict(kv.split("=", 1) for kv in os.environ.get("DOVRELAY_BENCH_SETTINGS", "").split(",") if "=" in kv)
engines = [e for e in os.environ.get("DOVRELAY_BENCH_ENGINES", "").split(",") if e] or [
    base_settings.get("BrowserEngine", "embedded")]
settings, setup_note, engine = {}, "", ""
alone_pss = {}  # engine: PSS samples of the program alone, for the comparison of the engines
alone_own = {}  # engine: the same samples' tree memory as if alone on the machine (shared pages once)
online_ms = {}  # engine: start to ONLINE times, for the same comparison


# The engines by name: the embedded one, the system's full Chromium headless, and that engine's default
# form, its headless shell.
ENGINE_SETTINGS = {"embedded": {"BrowserEngine": "embedded"},
                   "chromium": {"BrowserEngine": "chromium", "BrowserHeadlessShell": ""},
                   "headless-shell": {"BrowserEngine": "chromium"}}


def use_engine(name):
    global settings, setup_note, engine
    engine = name
    settings = dict(base_settings, **ENGINE_SETTINGS.get(name, {"BrowserEngine": name})) if name else dict(base_settings)
    # Folders and records of each engine's runs apart: a record read back must be its own run's.
    bench.tmp = os.path.join(tmp, name or "parts")
    os.makedirs(bench.tmp, exist_ok=True)
    picked = ENGINE_SETTINGS.get(name, {})
    setup_note = ", ".join(f"{k}={v}" for k, v in settings.items()
                           if k != "BrowserEngine" and not (k in picked and picked[k] == v))


SERVICES = {"drops reported": [], "keeps reported": ["--keep-reported"]}
rows = []


def want(section):
    return not only or section in only


def setup(*parts):
    return ", ".join(p for p in (*parts, setup_note) if p)


def row(what, setup_text, figure, goal="", verdict="", load=None):
    load_text = f"{load[0]:.0f} > {load[1]:.0f}" if load else ""
    rows.append((what, engine, setup_text, figure, goal, verdict, load_text))
    print(f"  {what} [{engine}; {setup_text}]: {figure} {verdict} (load {load_text})", file=sys.stderr, flush=True)


def judged(gaps, ok, detail=""):
    """A verdict only for a run that did all its work."""
    if gaps:
        return "not judged: " + ", ".join(gaps)
    return ("met" if ok else "MISSED") + (f" ({detail})" if detail else "")


def paired_pss(result):
    """The program / probe PSS ratio pair by pair over the send phase: (figure, ratios)."""
    pairs = [(s[1], s[2]) for s in db.send_phase(result) if s[1] > 0 and s[2] > 0]
    ratios = [p / q for p, q in pairs]
    if not ratios:
        return "no pairs", ratios
    return (f"median {statistics.median(ratios):.3f}, max {max(ratios):.3f} over {len(ratios)} pairs; program "
            f"{db.fmt([p for p, _ in pairs], ' MB')}, probe {db.fmt([q for _, q in pairs], ' MB')}"), ratios


def memory():
    # The program alone: the absolute figure, sampled twice a second over the send phase.
    print("memory: the program alone (20 messages, pause 1 s)", file=sys.stderr)
    alone = db.run_program(bench, "mem-alone", 20, delay=1, settings=settings, alone_figure=True)
    gaps = db.missing(alone, 20)
    pss = [s[1] for s in db.send_phase(alone) if s[1] > 0]
    own = [s[7] for s in db.send_phase(alone) if s[1] > 0]
    if pss and not gaps:
        alone_pss[engine] = pss
        alone_own[engine] = own
    row("memory of the process tree alone, PSS min / median / max (send phase)", setup("20 messages, pause 1 s"),
        db.fmt(pss, " MB") + f", {len(pss)} samples", "< 250 MB (max)",
        judged(gaps or ([] if pss else ["no samples"]), bool(pss) and max(pss) < 250), alone["load"])
    row("the same tree as if alone on the machine (shared pages once, not divided with other users)",
        setup("20 messages, pause 1 s"), db.fmt(own, " MB") + f", {len(own)} samples", "", "", alone["load"])

    # Beside the bare probe: both trees sampled in one pass, so each pair shares the same moment and the
    # same neighbours for the pages both map.
    print("memory: the program beside the bare probe", file=sys.stderr)
    side = db.run_program(bench, "mem-probe", 20, delay=1, probe=True, settings=settings)
    gaps = db.missing(side, 20)
    figure, ratios = paired_pss(side)
    row("program / bare probe, PSS at the same instants (send phase)", setup("20 messages, pause 1 s"), figure,
        "median <= 1.10", judged(gaps or ([] if ratios else ["no pairs"]),
                                  bool(ratios) and statistics.median(ratios) <= 1.10), side["load"])
    cpu = db.cpu_per_message(side)
    if cpu:
        row("CPU over the send phase per message: program tree / bare probe tree", setup("20 messages, pause 1 s"),
            f"{cpu[0]:.0f} ms (main process {cpu[1]:.0f}) / {cpu[2]:.0f} ms", "", "", side["load"])

    # CPU side by side with a probe whose page makes the same bridge calls at the same moments (its
    # own simulator, the same bridge script): what the program costs beyond the page's own work.
    print("CPU: the program beside the probe making the same page calls", file=sys.stderr)
    same = db.run_program(bench, "cpu-probe", 20, delay=1, probe=True, mirror=True, settings=settings)
    gaps = db.missing(same, 20)
    cpu = db.cpu_per_message(same)
    if cpu and cpu[2] > 0:
        ratio = cpu[0] / cpu[2]
        row("CPU per message over the send phase: program tree / probe tree making the same page calls",
            setup("20 messages, pause 1 s"),
            f"{cpu[0]:.0f} ms (main process {cpu[1]:.0f}) / {cpu[2]:.0f} ms = x{ratio:.2f}", "<= x1.25",
            judged(gaps, ratio <= 1.25), same["load"])
    else:
        row("CPU per message over the send phase: program tree / probe tree making the same page calls",
            setup("20 messages, pause 1 s"), "no figure", "<= x1.25", judged(gaps or ["no CPU samples"], False),
            same["load"])
    # No goal: the like-for-like figure beside the bare one, the renderers doing the same page work.
    row("program / probe making the same page calls, PSS at the same instants (send phase)",
        setup("20 messages, pause 1 s"), paired_pss(same)[0], "", "", same["load"])


def installed_flag(registry):
    try:
        return re.search(r"^Installed=(true|1)\s*$", open(registry).read(), re.M) is not None
    except OSError:
        return False


def online(runs=5):
    # Start to ONLINE with a logged-in profile: a first run logs in (empty queue, so it closes by itself
    # and the profile is written out); then each run starts from the same folder and page origin and is
    # timed from process start to the "Installed" flag that ONLINE sets. The simulated page changes its
    # title 4 times before it is ready, 50 ms apart here, so the figure is the program's own path.
    print("start to ONLINE", file=sys.stderr)
    sims = bench.simulators("online", 0, page=("--knob", "scan=200", "--knob", "titleGap=50"))
    folder = bench.program_folder("online", sims, 0, settings)
    registry = os.path.join(bench.env["XDG_CONFIG_HOME"], "Talvesco", "WhatsApp.conf")
    lock_note = os.path.join(folder, "test.txt")  # left when another sender of this account runs
    times, failed, loads = [], 0, []
    for i in range(runs + 1):
        with db.program_lock():
            if os.path.exists(registry):
                os.remove(registry)  # the flag of the run before
            loads.append(db.load_average())
            t0 = time.monotonic()
            p = bench.dovrelay(folder, sims)
            while not installed_flag(registry) and p.poll() is None and time.monotonic() - t0 < 120:
                time.sleep(0.005)
            reached = installed_flag(registry)
            if i > 0:  # the first run logs in
                if reached:
                    times.append((time.monotonic() - t0) * 1000)
                else:
                    failed += 1
            try:
                p.wait(600)
            except subprocess.TimeoutExpired:
                bench.stop(p)
        if os.path.exists(lock_note):
            os.remove(lock_note)
    probe_times = []
    for i in range(3):
        ready = os.path.join(bench.tmp, f"probe-ready-{i}")
        t0 = time.time() * 1000
        p = bench.start([f"{build}/bench/probe/bench_probe", f"http://127.0.0.1:{sims['page']}/", ready])
        while not (os.path.exists(ready) and open(ready).read().strip()) and time.time() * 1000 - t0 < 60000:
            time.sleep(0.005)
        if os.path.exists(ready) and open(ready).read().strip():
            probe_times.append(int(open(ready).read()) - t0)
        bench.stop(p)
    bench.stop_all()
    # the settle wait of the runtime start, tmrActivate, the first 1 s injection tick, the 40 ms of Th_Initializing
    goal = 2000 + 100 + 1000 + 40 + 500
    over = sum(t > goal for t in times)
    gaps = [f"{failed} of {runs} runs did not reach ONLINE"] if failed else []
    if times and not gaps:
        online_ms[engine] = times
    if times and not gaps:
        verdict = "met" if over == 0 else (f"MISSED by {over} of {len(times)} runs" if statistics.median(times) <= goal
                                           else f"MISSED (median; {over} of {len(times)} runs over)")
    else:
        verdict = judged(gaps or ["no run"], False)
    row("start to ONLINE, logged-in profile, min / median / max", setup(f"{len(times)} runs"),
        db.fmt(times, " ms") + f"; {over} of {len(times)} over the goal", f"<= {goal} ms", verdict,
        (min(loads), max(loads)))
    row("bare probe: start to page loaded, min / median / max", setup("3 runs"), db.fmt(probe_times, " ms"))


def e2e(counts=(40, 100)):
    # Time per message with no pause: the gaps between the page's receipts of two sends, against the
    # 2000 ms floor; the send step's parts from the two simulators' arrival times; CPU per message.
    for n in counts:
        with db.program_lock() if n <= 40 else contextlib.nullcontext():
            for kind, knobs in SERVICES.items():
                print(f"time per message: {n} messages, service {kind}", file=sys.stderr)
                r = db.run_program(bench, f"e2e-{n}-{kind.split()[0]}", n, service=knobs, settings=settings)
                report_e2e(r, n, setup(f"{n} messages", f"service {kind}"))


def report_e2e(r, n, setup_text):
    gaps = db.missing(r, n)
    g = db.gaps_ms(r)
    goal = db.FLOOR_MS * 1.05
    over = sum(x > goal for x in g)
    waits = sum(x > 10000 for x in g)
    loads_before_end = sum(t < r["send_times"][-1] for t in r["first_pages"]) if r["send_times"] else 0
    figure = db.fmt(g, " ms") + f"; {over} of {len(g)} gaps over {goal:.0f} ms; {waits} reload waits"
    if g:
        figure += f"; median {100 * (statistics.median(g) - db.FLOOR_MS) / db.FLOOR_MS:+.1f} % of the floor"
    ok = bool(g) and statistics.median(g) <= goal and waits == 0 and loads_before_end == 1
    detail = "" if loads_before_end == 1 else f"{loads_before_end} loads before the last send"
    row("gap between two sends, no pause, min / median / max", setup_text, figure,
        "median <= 2100 ms, no reload wait", judged(gaps or ([] if g else ["no gaps"]), ok, detail), r["load"])
    # The send step: page receipt to report arrival (page call, acceptance wait, journal), and report
    # arrival to the next receipt less the floor (report round trip, journal, the next row).
    reports = sorted(r["report_times"])
    to_report, to_next = [], []
    for a, b in zip(r["send_times"], r["send_times"][1:]):
        after = [t for t in reports if a <= t <= b]
        if after:
            to_report.append(after[0] - a)
            to_next.append(b - after[0] - db.FLOOR_MS)
    row("  of it: page receipt to report arrival", setup_text, db.fmt(to_report, " ms"), "", "", r["load"])
    row("  of it: report arrival to next receipt, less the floor", setup_text, db.fmt(to_next, " ms"), "", "",
        r["load"])
    cpu = db.cpu_per_message(r)
    if cpu:
        # No goal here: the CPU goal is the one beside the probe making the same page calls (memory section).
        share = 100 * cpu[1] / cpu[0] if cpu[0] else 0
        row("CPU per message, whole process tree (send phase)", setup_text,
            f"{cpu[0]:.0f} ms, main process {cpu[1]:.0f} ms ({share:.0f} %)", "", "", r["load"])


def parts():
    print("console, records, SOAP", file=sys.stderr)
    env = bench.env
    # The intake's own cost over 5 runs after a warm-up (goal: every run at 12000 lines/s or more); the
    # documented construction wait once, for its size.
    for lines, wait, runs, label, goal in (
            (1000, 10, 1, "console dispatch, 1000 lines, 10 ms construction wait", None),
            (10000, 0, 5, "console dispatch, 10000 lines, no wait (intake's own cost), 5 runs", 12000)):
        load = db.load_average()
        out = subprocess.run([f"{build}/bench/console/bench_console", str(lines), str(wait), "battery", str(runs)],
                             env=env, capture_output=True, text=True).stdout
        m = re.search(r"lines/s over (\d+) runs .*: min (\d+) median (\d+) max (\d+)", out)
        figure = f"{m.group(2)} / {m.group(3)} / {m.group(4)} lines/s" if m else (out.strip() or "no figure")
        verdict = ""
        if goal:
            verdict = ("met" if int(m.group(2)) >= goal else "MISSED") if m else "not judged: no figure"
        row(label, "", figure, f">= {goal} lines/s in every run" if goal else "", verdict, (load, db.load_average()))
    load = db.load_average()
    out = subprocess.run([f"{build}/bench/records/bench_records"], env=env, capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"(.*?)\s+bare parse\s+([\d.]+) ms\s+records\s+([\d.]+) ms\s+ratio ([\d.]+)"
                     r"\s+rounds' ratios ([\d.]+) / ([\d.]+) / ([\d.]+)", line)
        if m:
            judge = m.group(1) == "1 MB chat list (from QString)"
            row(f"record mapping: {m.group(1)}", "31 rounds",
                f"{m.group(3)} ms (bare parse {m.group(2)} ms, x{m.group(4)}); each round's ratio "
                f"{m.group(5)} / {m.group(6)} / {m.group(7)}",
                "median round <= x1.5" if judge else "", ("met" if float(m.group(6)) <= 1.5 else "MISSED") if judge else "",
                (load, db.load_average()))
    out = subprocess.run([f"{build}/bench/soap/bench_soap"], env=env, capture_output=True, text=True).stdout
    m = re.search(r"round trips:\s+(\d+) in ([\d.]+) s = (\d+) per second", out)
    c = re.search(r"client CPU per call:\s+([\d.]+) us", out)
    row("SOAP round trips, Outgoing_get of 20 messages", "",
        f"{m.group(3)} per second, client CPU {c.group(1)} us a call" if m and c else out.strip())


def against_embedded(what, setup_text, figures, goal, unit, digits):
    """One row per other engine: the median of its figures over the embedded engine's."""
    for e in engines:
        if e == "embedded" or "embedded" not in engines:
            continue
        use_engine(e)
        missing = [x for x in ("embedded", e) if x not in figures]
        if missing:
            row(what, setup(setup_text), "", f"<= {goal:.2f}",
                "not judged: no complete run of " + " and ".join(missing))
            continue
        base, mine = statistics.median(figures["embedded"]), statistics.median(figures[e])
        row(what, setup(setup_text), f"{mine / base:.{digits}f} ({mine:.0f} {unit} / {base:.0f} {unit})",
            f"<= {goal:.2f}", "met" if mine / base <= goal else "MISSED")


if __name__ == "__main__":
    try:
        # Each hold of the program lock stays within a few minutes: memory, online and the two short runs
        # are taken together, each long run alone.
        # The sections in the order given (default: the short time-per-message runs first).
        sections = {"e2e40": lambda: e2e((40,)), "memory": memory, "online": online, "e2e100": lambda: e2e((100,)),
                    "parts": parts}
        order = [x for name in (only or sections) for x in (("e2e40", "e2e100") if name == "e2e" else (name,))]
        for name in order:
            for e in engines if name != "parts" else [""]:  # the parts run no browser
                use_engine(e)
                with db.program_lock() if name in ("memory", "online") else contextlib.nullcontext():
                    sections[name]()
        # The medians come from runs one after the other, not from paired samples: the rows say so.
        if "memory" in order:
            against_embedded("memory of the tree alone against the embedded engine's, PSS median / median (runs in turn)",
                             "20 messages, pause 1 s", alone_pss, 1.30, "MB", 2)
            against_embedded("the same, each tree as if alone on the machine (shared pages once)",
                             "20 messages, pause 1 s", alone_own, 1.30, "MB", 2)
        if "online" in order:
            against_embedded("start to ONLINE against the embedded engine's, median / median (runs in turn)", "5 runs",
                             online_ms, 1.10, "ms", 3)
    finally:
        bench.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    head = ("what", "engine", "setup", "figure", "goal", "verdict", "load (1 min, start > end)")
    w = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    print(f"Dovrelay performance, {os.cpu_count()} cores ({os.uname().machine}), one run each")
    print(" | ".join(h.ljust(w[i]) for i, h in enumerate(head)))
    print("-+-".join("-" * x for x in w))
    for r in rows:
        print(" | ".join(r[i].ljust(w[i]) for i in range(len(head))))
