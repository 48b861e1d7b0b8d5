"""Whole-program benchmark runs: the real program unattended against the simulators on loopback, its
process tree (and that of the bare probe, when asked) sampled at the same instants, and the records of
both simulators read back. Used by table.py and bench/e2e/run."""
import contextlib
import fcntl
import json
import os
import shutil
import statistics
import subprocess
import time

FLOOR_MS = 2000  # between two sends with no pause: the 1 s step timer and the 00:00 countdown tick
CLK = os.sysconf("SC_CLK_TCK")


def load_average():
    return os.getloadavg()[0]


_lock_depth = [0]


@contextlib.contextmanager
def program_lock():
    """One sender per account on a machine: the program ends other instances at start. When
    DOVRELAY_PROGRAM_LOCK names a file, a run (or a few short runs taken together) holds an exclusive
    lock on it; taken again inside, it is already held."""
    path = os.environ.get("DOVRELAY_PROGRAM_LOCK")
    if not path or _lock_depth[0]:
        _lock_depth[0] += 1
        try:
            yield
        finally:
            _lock_depth[0] -= 1
        return
    with open(path, "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        _lock_depth[0] += 1
        try:
            yield
        finally:
            _lock_depth[0] -= 1
            fcntl.flock(f, fcntl.LOCK_UN)


def _stat(pid):
    """(ppid, own CPU s, CPU s of waited-for children) of a process, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[1]), (int(fields[11]) + int(fields[12])) / CLK, (int(fields[13]) + int(fields[14])) / CLK
    except (OSError, IndexError, ValueError):
        return None


def _pss_mb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def trees(roots):
    """The process trees below each root pid, from one pass over /proc."""
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            s = _stat(int(entry))
            if s:
                parent[int(entry)] = s[0]
    children = {}
    for pid, ppid in parent.items():
        children.setdefault(ppid, []).append(pid)
    out = []
    for root in roots:
        todo, seen = [root], []
        while todo:
            p = todo.pop()
            if p in parent:
                seen.append(p)
                todo.extend(children.get(p, []))
        out.append(seen)
    return out


def tree_sample(pids):
    """PSS (MB) and CPU (s, live processes plus the children they have reaped) of a tree, and the
    main process's own CPU."""
    pss = sum(_pss_mb(p) for p in pids)
    cpu, main_cpu = 0.0, 0.0
    for i, p in enumerate(pids):
        s = _stat(p)
        if s:
            cpu += s[1] + s[2]
            if i == 0:
                main_cpu = s[1]
    return pss, cpu, main_cpu


def tree_alone_mb(pids):
    """A tree's memory as if it ran alone on the machine: its private pages whole, and each file's (or
    anonymous region's) shared pages once, as its largest process maps them. PSS divides shared pages
    among every process of the machine that maps them, so a tree of libraries other users run too
    (Qt WebEngine's, on a machine where others run it) reads smaller than it is alone."""
    private, shared = 0, {}
    for pid in pids:
        per, name = {}, None
        try:
            with open(f"/proc/{pid}/smaps") as f:
                for line in f:
                    head = line.split(None, 5)
                    if not head:
                        continue
                    if "-" in head[0] and not head[0].endswith(":"):
                        name = head[5].strip() if len(head) > 5 else f"[anonymous {pid}]"
                    elif head[0] in ("Private_Clean:", "Private_Dirty:"):
                        private += int(head[1])
                    elif head[0] in ("Shared_Clean:", "Shared_Dirty:"):
                        per[name] = per.get(name, 0) + int(head[1])
        except OSError:
            continue
        for k, v in per.items():
            shared[k] = max(shared.get(k, 0), v)
    return (private + sum(shared.values())) / 1024


def spread(values):
    """min / median / max, or None for no values."""
    if not values:
        return None
    return min(values), statistics.median(values), max(values)


def fmt(values, unit="", digits=0):
    s = spread(values)
    if s is None:
        return "no values"
    return " / ".join(f"{v:.{digits}f}" for v in s) + unit


class Workbench:
    """A temporary folder with the simulators and program folders of one benchmark session."""

    def __init__(self, build, tmp):
        self.build, self.tmp = build, tmp
        self.env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
                        DOVRELAY_KEY_FILE=os.path.join(tmp, "secret.key"),
                        XDG_CONFIG_HOME=os.path.join(tmp, "config"))  # where the "Installed" flag lands
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.procs = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, env=self.env, stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.procs.append(p)
        return p

    @staticmethod
    def stop(p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def stop_all(self):
        for p in self.procs:
            self.stop(p)
        self.procs.clear()

    def _port(self, path):
        for _ in range(200):
            if os.path.exists(path) and open(path).read().strip():
                return int(open(path).readline())
            time.sleep(0.05)
        raise RuntimeError(f"no port in {path}")

    def simulators(self, name, messages, service=(), page=("--knob", "scan=200"), first_id=9000):
        """Starts both simulators with a queue of `messages`; `service` and `page` are their knobs."""
        queue = os.path.join(self.tmp, f"{name}-queue.json")
        with open(queue, "w") as f:
            json.dump([{"OutgoingID": first_id + i, "MessageBody": f"Benchmark message {i}",
                        "Destination": f"55119{i:08d}"} for i in range(messages)], f)
        files = {k: os.path.join(self.tmp, f"{name}-{k}") for k in ("b.port", "w.port", "business.jsonl", "page.jsonl")}
        self.start([f"{self.build}/sim/business/dovrelay-business-sim", "--queue", queue, "--record",
                    files["business.jsonl"], "--user", "demo", "--password", "demo", "--entity-id", "1000", *service],
                   stdout=open(files["b.port"], "w"))
        page_port = self.websim(name, page)
        return {"business": self._port(files["b.port"]), "page": page_port,
                "business_record": files["business.jsonl"], "page_record": files["page.jsonl"],
                "ids": [first_id + i for i in range(messages)]}

    def websim(self, name, page=("--knob", "scan=200")):
        """A web client simulator recording into NAME-page.jsonl; answers its port."""
        port = os.path.join(self.tmp, f"{name}-w.port")
        self.start([f"{self.build}/sim/webclient/dovrelay-websim", *page, "--record",
                    os.path.join(self.tmp, f"{name}-page.jsonl")], stdout=open(port, "w"))
        return self._port(port)

    def program_folder(self, name, sims, delay, settings=None):
        """A program folder of its own; `settings` are extra [Dovrelay] keys (an engine, say)."""
        d = os.path.join(self.tmp, name)
        os.makedirs(d, exist_ok=True)
        shutil.copy(f"{self.build}/src/app/Dovrelay", d)
        shutil.copy(f"{self.build}/src/app/dovrelay-webengine.so", d)
        shutil.copy(f"{self.build}/sim/webclient/js.abr", d)
        extra = "".join(f"{k}={v}\r\n" for k, v in (settings or {}).items())
        with open(os.path.join(d, "Settings.ini"), "w", newline="") as f:
            f.write(f"[Settings]\r\ndelayBetweenMessagesInSeconds={delay}\r\n"
                    f"[Dovrelay]\r\nWebClientUrl=http://127.0.0.1:{sims['page']}/\r\n{extra}")
        return d

    def dovrelay(self, folder, sims, log=None):
        return self.start([os.path.join(folder, "Dovrelay"), "-autosend",
                           f"soapurl=http://127.0.0.1:{sims['business']}", "entityid=1000", "username=demo",
                           "password=demo"], **({"stderr": open(log, "w")} if log else {}))


def read_jsonl(path):
    out = []
    try:
        with open(path) as f:
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass
    except OSError:
        pass
    return out


def outcome(sims):
    """What a run did, from the records: the page's sends (ms), the reports, the loads."""
    sends = [r for r in read_jsonl(sims["page_record"]) if r.get("fn") == "WAPI.sendMessageToID"]
    business = read_jsonl(sims["business_record"])
    reports = [r for r in business if r.get("operation") == "Outgoing_set"]
    gets = [r for r in business if r.get("operation") == "Outgoing_get"]
    sent_ids = {r["params"]["OutgoingId"] for r in reports if r["params"].get("Status") == -1}
    chats = [s.get("args", [None])[0] for s in sends]
    return {
        "send_times": [s["t"] for s in sends],
        "sends": len(sends),
        "sent_twice": len(chats) - len(set(chats)),
        "reported_sent": len(sent_ids & set(sims["ids"])),
        "report_times": [r["t"] for r in reports],
        "first_pages": [r["t"] for r in gets if r["params"].get("LimitCount") == 20],
        "gets": len(gets),
    }


def missing(result, messages):
    """What a run left undone, empty when it did all its work."""
    gaps = []
    if result["sends"] - result["sent_twice"] < messages:
        gaps.append(f"{result['sends'] - result['sent_twice']} of {messages} sent")
    if result["sent_twice"]:
        gaps.append(f"{result['sent_twice']} sent twice")
    if result["reported_sent"] < messages:
        gaps.append(f"{result['reported_sent']} of {messages} reported sent")
    if not result.get("ended", True):
        gaps.append("did not end")
    return gaps


def run_program(bench, name, messages, delay=0, service=(), probe=False, settings=None, timeout=600,
                interval=0.5, log=None, during=None, until_done=True, alone_figure=False, mirror=False):
    """One unattended run with the process trees sampled every `interval` s. With `probe`, the bare
    probe shows the same simulator page meanwhile and its tree is sampled in the same pass; with
    `mirror` too, the probe's page (on a simulator of its own) runs the bridge script and makes every
    bridge call the program's page records, as it appears. `log` takes
    the program's standard error; `during` is called with the program's process once it runs. With
    `until_done` the run is stopped 1 s after every message was reported sent, instead of waiting for
    the reload that finds the queue empty and the close (about 25 s that measure nothing). With
    `alone_figure` each sample also holds the program tree's memory as if alone (tree_alone_mb)."""
    with program_lock():
        sims = bench.simulators(name, messages, service)
        folder = bench.program_folder(name, sims, delay, settings)
        load_before = load_average()
        prog = bench.dovrelay(folder, sims, log)
        if during:
            during(prog)
        probe_p = None
        if probe:
            if mirror:
                own = bench.websim(f"{name}-probe")
                probe_p = bench.start([f"{bench.build}/bench/probe/bench_probe", f"http://127.0.0.1:{own}/", "",
                                       "--mirror", sims["page_record"], "--script",
                                       f"{bench.build}/sim/webclient/js.abr"])
            else:
                probe_p = bench.start([f"{bench.build}/bench/probe/bench_probe", f"http://127.0.0.1:{sims['page']}/"])
        # (ms since the epoch, program PSS, probe PSS, program tree CPU, program main CPU, probe tree CPU,
        # probe main CPU, program tree as if alone)
        samples = []
        t0 = time.monotonic()
        done_at = None
        while prog.poll() is None and time.monotonic() - t0 < timeout:
            if until_done and done_at is None and messages and outcome(sims)["reported_sent"] >= messages:
                done_at = time.monotonic()
            if done_at is not None and time.monotonic() - done_at > 1:
                break
            roots = [prog.pid] + ([probe_p.pid] if probe_p else [])
            found = trees(roots)
            p_pss, p_cpu, p_main = tree_sample(found[0])
            q_pss, q_cpu, q_main = tree_sample(found[1]) if probe_p else (0.0, 0.0, 0.0)
            alone = tree_alone_mb(found[0]) if alone_figure else 0.0
            samples.append((time.time() * 1000, p_pss, q_pss, p_cpu, p_main, q_cpu, q_main, alone))
            time.sleep(interval)
        ended = prog.poll() is not None or done_at is not None
        bench.stop_all()
        result = outcome(sims)
        result.update(name=name, messages=messages, ended=ended, exit=prog.returncode, samples=samples,
                      load=(load_before, load_average()))
        return result


def send_phase(result):
    """The samples taken between the first and the last send of a run."""
    t = result["send_times"]
    if len(t) < 2:
        return []
    return [s for s in result["samples"] if t[0] <= s[0] <= t[-1]]


def gaps_ms(result):
    t = result["send_times"]
    return [b - a for a, b in zip(t, t[1:])]


def cpu_per_message(result):
    """CPU of the whole tree and of the main process per message over the send phase, in ms."""
    phase = send_phase(result)
    t = result["send_times"]
    if len(phase) < 2:
        return None
    sends_in = sum(1 for x in t if phase[0][0] <= x <= phase[-1][0])
    per = max(1, sends_in - 1)
    tree = (phase[-1][3] - phase[0][3]) * 1000 / per
    main = (phase[-1][4] - phase[0][4]) * 1000 / per
    # the bare probe over the same time, per the same number of messages (0 without a probe)
    probe = (phase[-1][5] - phase[0][5]) * 1000 / per
    return tree, main, probe
