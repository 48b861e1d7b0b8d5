"""Memory of a process and all its descendants: RSS and PSS sums in MB (PSS from smaps_rollup counts
shared pages once across the tree)."""
import os
import sys


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        out.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return out


def tree(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        seen.append(p)
        todo.extend(children(p))
    return seen


def field(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


pids = tree(int(sys.argv[1]))
rss = sum(field(f"/proc/{p}/status", "VmRSS") for p in pids) / 1024
pss = sum(field(f"/proc/{p}/smaps_rollup", "Pss") for p in pids) / 1024
print(f"{rss:.1f} {pss:.1f} {len(pids)}")
