"""Runs the benchmark commands and prints medians and peak memory.

Called by bench/run.sh; see there. With --base-binary (by default
$BENCH_BASE_BINARY), the build of an earlier revision runs in the same turns
as the build under test wherever the program is measured: its figures are
printed as "before" under those of this build ("now"), with the ratio now /
before, and its reports are compared with this build's byte for byte.
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

AWK = r'''
index($0, "ACCT: INET:") && index($0, "gw1") && index($7, "01.1999") {
  split($11, s, "[:/]"); split($13, d, "[:/]"); b = $15 + $17
  if (index(s[1], "192.168.") == 1) {
    src[s[1]] += b; dst[d[1]] += b; sif[s[3]] += b; dif[d[3]] += b
  }
}
END { for (k in src) n++; print n }
'''

GREP = ["grep", "-c", "-F", "ACCT: INET:"]

# The targets of this round, for the 1 GiB log.
CPU_TARGET = 1.1          # COMPACT/TEXT, user + system seconds
COMPACT_TARGET = 1.5      # COMPACT/TEXT / grep
LONG_TARGET = 3.5         # LONG/BOTH, reports on tmpfs / grep
LONG_RSS_TARGET = 320     # LONG/BOTH peak RSS, MiB
ONE_CORE_TARGET = 1.7     # one core / two cores

# One run: wall seconds, CPU seconds (user + system, the children's
# included) and peak RSS in MiB.
Sample = collections.namedtuple("Sample", "wall cpu rss")


def run_once(cmd, stdout=None, env=None):
    # Output goes to a file: GNU grep stops at the first match when its
    # standard output is /dev/null.
    if stdout is None:
        stdout = open(os.path.join(tempfile.gettempdir(), "loom-bench.out"), "wb")
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    # grep -c exits 1 when it counts nothing; everything else must succeed.
    if proc.returncode not in (0, 1) or (proc.returncode == 1 and cmd[0] != "grep"):
        sys.exit(f"command failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    return Sample(elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0)


class Series:
    """The runs of one command, the i-th made in the same turn as the i-th
    of the commands it ran in turns with."""

    def __init__(self, samples):
        self.samples = samples

    @property
    def wall(self):
        return statistics.median(s.wall for s in self.samples)

    @property
    def cpu(self):
        return statistics.median(s.cpu for s in self.samples)

    @property
    def rss(self):
        return max(s.rss for s in self.samples)

    def ratios(self, other, field="wall"):
        return [getattr(s, field) / max(getattr(o, field), 1e-9)
                for s, o in zip(self.samples, other.samples)]

    def ratio(self, other, field="wall"):
        return statistics.median(self.ratios(other, field))


def in_turns(cmds, runs, before=None):
    """Runs the commands, a dict name -> argv (None: left out), in turns
    after one warm-up run of each: A B C, A B C, ... `runs` times, calling
    before(name) before every run. The runs of a turn see the same machine,
    so the ratios of a turn hold when its speed drifts. Returns a dict
    name -> Series."""
    cmds = {name: cmd for name, cmd in cmds.items() if cmd is not None}
    samples = {name: [] for name in cmds}
    for turn in range(runs + 1):
        for name, cmd in cmds.items():
            if before:
                before(name)
            sample = run_once(cmd)
            if turn:
                samples[name].append(sample)
    return {name: Series(s) for name, s in samples.items()}


def builds(a):
    """The builds measured: this one and, if given, the baseline."""
    return [("now", a.binary)] + ([("before", a.base_binary)] if a.base_binary else [])


def per_build(a, make, suffix=""):
    """make(binary) -> argv for each build, named "now" and "before" + suffix."""
    return {label + suffix: make(binary) for label, binary in builds(a)}


def ranged(values):
    return f"{statistics.median(values):5.2f} ({min(values):.2f}-{max(values):.2f})"


def show(title, rows, versus="", target=""):
    """Prints `title`, then a line per (label, Series, Series it is divided
    by or None): wall and CPU medians, peak RSS and the per-turn ratios;
    then the ratios now / before when both builds are among the rows."""
    print(f"  {title}")
    for label, s, ref in rows:
        line = (f"    {label:<18} {s.wall:6.2f} s wall {s.cpu:6.2f} s CPU"
                f"   peak RSS {s.rss:7.1f} MiB")
        if ref is not None:
            line += f"   / {versus} {ranged(s.ratios(ref))}"
        print(line)
    by = {label: s for label, s, _ in rows}
    if "now" in by and "before" in by:
        now, before = by["now"], by["before"]
        print(f"    {'now / before':<18} wall {ranged(now.ratios(before))}"
              f"   CPU {ranged(now.ratios(before, 'cpu'))}"
              f"   peak RSS {now.rss / before.rss:5.2f}")
    if target:
        print(f"    target: {target}")
    sys.stdout.flush()


def against(res, ref, versus=None):
    """The rows of show() for the builds in `res` against res[ref], then
    the reference's own row."""
    rows = [(label, res[label], res[ref]) for label in ("now", "before") if label in res]
    return rows + [(versus or ref, res[ref], None)]


def summary(label, res, value, target=""):
    """One line of the summary: value(Series or result) for now and before."""
    line = f"  {label:<44} now {value(res['now']):7.2f}"
    if "before" in res:
        line += f"   before {value(res['before']):7.2f}"
    print(line + (f"   (target {target})" if target else ""))


def config(tmp, level, fmt, extra="", name=""):
    path = os.path.join(tmp, f"bench-{level}-{fmt}{name}.conf")
    with open(path, "w") as f:
        f.write("NETS_TO_ACCOUNT = 192.168.0.0/20, 172.20.0.0:255.255.252.0\n"
                "NETS_TO_DROP = 81.0.0.0/8\n"
                "BRICK_NAME = gw1\n"
                "ACC_DATE_MONTH = 1\nACC_DATE_YEAR = 1999\n"
                f"OUTPUT_LEVEL = {level}\nOUTPUT_FORMAT = {fmt}\n"
                f"OUTPUT_TEXT_FILENAME = {tmp}/report.txt\n"
                f"OUTPUT_HTML_FILENAME = {tmp}/report.html\n" + extra)
    return path


def exports_extra(tmp):
    return (f"OUTPUT_JSON_FILENAME = {tmp}/traffic.json\n"
            f"OUTPUT_CSV_FILENAME = {tmp}/traffic.csv\n")


def first_difference(path_a, path_b):
    """Where two files differ, read a block at a time (the benchmark's
    memory is the starting point of its children's peak RSS)."""
    offset = 0
    with open(path_a, "rb") as fa, open(path_b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                n = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
                return (f"first difference at byte {offset + n}, sizes "
                        f"{os.path.getsize(path_a)} and {os.path.getsize(path_b)}")
            if not x:
                return None
            offset += len(x)


def same_outputs(a, tmp):
    """Both builds on the log with COMPACT/TEXT and with LONG/BOTH and both
    exports, writing to the same paths, with a `date` on the PATH that
    prints a fixed time for the reports' titles; their files compared byte
    for byte. Prints the verdict and returns the differences (None: no
    baseline)."""
    if not a.base_binary:
        return None
    work = os.path.join(tmp, "same")
    bin_dir = os.path.join(tmp, "same-bin")
    os.makedirs(work)
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "date"), "w") as f:
        f.write("#!/bin/sh\necho '24.12.1999 13:05:09'\n")
    os.chmod(os.path.join(bin_dir, "date"), 0o755)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    confs = {"COMPACT/TEXT": config(work, "COMPACT", "TEXT", "", "-same"),
             "LONG/BOTH + exports": config(work, "LONG", "BOTH", exports_extra(work),
                                           "-same")}
    problems, seen = [], set()
    for name, conf in confs.items():
        kept = {}
        for label, binary in builds(a):
            run_once([binary, "-c", conf, a.log], env=env)
            kept[label] = os.path.join(tmp, "same-" + label + "-" + name.split("/")[0])
            os.makedirs(kept[label])
            for f in os.listdir(work):
                if not f.endswith(".conf"):
                    shutil.move(os.path.join(work, f), kept[label])
        files = set(os.listdir(kept["now"])) | set(os.listdir(kept["before"]))
        seen |= files
        if not files:
            problems.append(f"{name}: neither build wrote a file")
        for f in sorted(files):
            now, before = (os.path.join(kept[label], f) for label in ("now", "before"))
            if not os.path.exists(now) or not os.path.exists(before):
                problems.append(f"{name}: {f} written by "
                                f"{'now' if os.path.exists(now) else 'before'} only")
            elif (where := first_difference(now, before)) is not None:
                problems.append(f"{name}: {f} differs ({where})")
        for d in kept.values():
            shutil.rmtree(d)
    if problems:
        print("  !!! outputs identical to the baseline: NO !!!")
        for p in problems:
            print(f"  !!!   {p}")
    else:
        print(f"  outputs identical to the baseline: yes ({', '.join(confs)}:"
              f" {', '.join(sorted(seen))})")
    sys.stdout.flush()
    return problems


def plain_pairs(a, tmp):
    """COMPACT/TEXT and LONG/BOTH (its reports on tmpfs, so the disk does not
    count), each build in turns with grep."""
    grep = GREP + [a.log]
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    cpu_target = CPU_TARGET * a.scale
    scaled = "" if a.scale == 1 else f" for 1 GiB, {cpu_target:.2f} s for this log"
    with tempfile.TemporaryDirectory(dir=shm) as fast:
        conf = config(tmp, "COMPACT", "TEXT")
        compact = in_turns({**per_build(a, lambda b: [b, "-c", conf, a.log]), "grep": grep},
                           a.runs)
        show("COMPACT/TEXT, in turns with grep -c -F", against(compact, "grep"), "grep",
             f"CPU <= {CPU_TARGET} s{scaled}; wall <= {COMPACT_TARGET} x grep")
        conf = config(fast, "LONG", "BOTH")
        long_ = in_turns({**per_build(a, lambda b: [b, "-c", conf, a.log]), "grep": grep},
                         a.runs)
        show("LONG/BOTH, reports on tmpfs, in turns with grep -c -F", against(long_, "grep"),
             "grep", f"<= {LONG_TARGET} x grep; peak RSS <= {LONG_RSS_TARGET} MiB")
    return compact, long_


def plain_summary(a, compact, long_):
    cpu_target = CPU_TARGET * a.scale
    summary("COMPACT/TEXT CPU (user + system), s", compact, lambda s: s.cpu,
            f"<= {cpu_target:.2f} s" + ("" if a.scale == 1 else f", {CPU_TARGET} s for 1 GiB"))
    summary("COMPACT/TEXT / grep, paired", compact, lambda s: s.ratio(compact["grep"]),
            f"<= {COMPACT_TARGET}")
    summary("LONG/BOTH on tmpfs / grep, paired", long_, lambda s: s.ratio(long_["grep"]),
            f"<= {LONG_TARGET}")
    summary("LONG/BOTH on tmpfs peak RSS, MiB", long_, lambda s: s.rss,
            f"<= {LONG_RSS_TARGET}")


def measure(name, cmd, runs):
    """A command that is not the program, on its own: its medians."""
    s = Series([run_once(cmd) for _ in range(runs)])
    print(f"  {name:<34} {s.wall:8.2f} s   CPU {s.cpu:6.2f} s"
          f"   (min {min(x.wall for x in s.samples):.2f},"
          f" max {max(x.wall for x in s.samples):.2f})   peak RSS {s.rss:8.1f} MiB",
          flush=True)
    return s


def one_core(a, tmp):
    """COMPACT/TEXT on both cores and held to one (the log is then read in
    one slice), both builds in turns."""
    conf = config(tmp, "COMPACT", "TEXT")
    res = in_turns({**per_build(a, lambda b: [b, "-c", conf, a.log]),
                    **per_build(a, lambda b: ["taskset", "-c", "0", b, "-c", conf, a.log],
                                ", 1 core")}, a.runs)
    cores = os.cpu_count()
    show(f"COMPACT/TEXT on {cores} cores", [(label, res[label], None) for label, _ in builds(a)])
    show("COMPACT/TEXT on 1 core (taskset -c 0), in turns with the above",
         [(label, res[label + ", 1 core"], res[label]) for label, _ in builds(a)],
         f"{cores} cores", f"1 core / 2 cores >= {ONE_CORE_TARGET}")
    return {label: (res[label], res[label + ", 1 core"]) for label, _ in builds(a)}


def export_cost(a, tmp):
    """LONG/BOTH with both exports against the same run without them, and dd
    writing as many bytes as the exports hold into the same directory, all
    in turns. Returns per build the ratio of the time the exports add to
    the dd time."""
    without = config(tmp, "LONG", "BOTH")
    with_ = config(tmp, "LONG", "BOTH", exports_extra(tmp), "-exports")
    run_once([a.binary, "-c", with_, a.log])
    size = os.path.getsize(f"{tmp}/traffic.json") + os.path.getsize(f"{tmp}/traffic.csv")
    mib = max(1, round(size / 2**20))
    dd = ["dd", "if=/dev/zero", f"of={tmp}/dd.out", "bs=1M", f"count={mib}", "status=none"]
    res = in_turns({**per_build(a, lambda b: [b, "-c", without, a.log], ", without"),
                    **per_build(a, lambda b: [b, "-c", with_, a.log], ", with"),
                    "dd": dd}, a.runs)
    os.unlink(f"{tmp}/dd.out")
    print(f"  LONG/BOTH without and with the JSON + CSV exports ({size / 2**20:.0f} MiB),"
          " in turns with dd")
    print(f"    {'dd':<18} {res['dd'].wall:6.2f} s writing {mib} MiB into the same directory")
    added = {}
    for label, _ in builds(a):
        w, wo = res[label + ", with"], res[label + ", without"]
        added[label] = (w.wall - wo.wall) / max(res["dd"].wall, 1e-9)
        print(f"    {label:<18} without {wo.wall:6.2f} s   with {w.wall:6.2f} s"
              f"   the exports add {w.wall - wo.wall:6.2f} s = {added[label]:5.2f} x dd")
    sys.stdout.flush()
    return added


def remove_database(db):
    for suffix in ("", "-journal", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.unlink(db + suffix)


def history_cost(a, tmp):
    """COMPACT/TEXT without and with HISTORY_DATABASE, in turns: the run into
    an empty database (the month's days are new) and the same run again
    (it replaces them). Returns per build the two ratios to the run
    without."""
    db = f"{tmp}/history.db"
    without = config(tmp, "COMPACT", "TEXT", "", "-nohistory")
    with_ = config(tmp, "COMPACT", "TEXT", f"HISTORY_DATABASE = {db}\n", "-history")
    cmds = {}
    for label, binary in builds(a):
        cmds[label + ", without"] = [binary, "-c", without, a.log]
        cmds[label + ", new days"] = [binary, "-c", with_, a.log]
        cmds[label + ", replacing"] = [binary, "-c", with_, a.log]
    res = in_turns(cmds, a.runs,
                   lambda name: remove_database(db) if name.endswith("new days") else None)
    size = os.path.getsize(db) / 2**20
    rows = []
    for label, _ in builds(a):
        wo = res[label + ", without"]
        rows += [(label + ", without", wo, None),
                 (label + ", new days", res[label + ", new days"], wo),
                 (label + ", replacing", res[label + ", replacing"], wo)]
    show(f"COMPACT/TEXT with HISTORY_DATABASE (database {size:.0f} MiB), in turns with the run"
         " without it", rows, "without", "<= 1.3 x without")
    return {label: (res[label + ", new days"].ratio(res[label + ", without"]),
                    res[label + ", replacing"].ratio(res[label + ", without"]))
            for label, _ in builds(a)}


def history_targets(a, tmp):
    """The history's own targets, each build's run with HISTORY_DATABASE in
    turns with its run without: the month into an empty store, and the
    nightly run of one day (-d 03.01.1999) replacing that day in a store
    that holds the month; with the peak RSS of both sides. Each build has
    a store of its own."""
    dbs = {label: f"{tmp}/targets-{label}.db" for label, _ in builds(a)}
    month_without = config(tmp, "COMPACT", "TEXT", "", "-t-month")
    day_conf = os.path.join(tmp, "bench-day.conf")

    def day_config(path, more):
        with open(path, "w") as f:
            f.write("NETS_TO_ACCOUNT = 192.168.0.0/20, 172.20.0.0:255.255.252.0\n"
                    "NETS_TO_DROP = 81.0.0.0/8\nBRICK_NAME = gw1\n"
                    "OUTPUT_LEVEL = COMPACT\nOUTPUT_FORMAT = TEXT\n"
                    f"OUTPUT_TEXT_FILENAME = {tmp}/report-day.txt\n" + more)
        return path

    day_config(day_conf, "")
    month, day = {}, {}
    for label, binary in builds(a):
        extra = f"HISTORY_DATABASE = {dbs[label]}\n"
        month_with = config(tmp, "COMPACT", "TEXT", extra, f"-t-month-{label}")
        day_with = day_config(os.path.join(tmp, f"bench-day-{label}.conf"), extra)
        month[label + ", with"] = [binary, "-c", month_with, a.log]
        month[label + ", without"] = [binary, "-c", month_without, a.log]
        day[label + ", with"] = [binary, "-c", day_with, "-d", "03.01.1999", a.log]
        day[label + ", without"] = [binary, "-c", day_conf, "-d", "03.01.1999", a.log]

    def empty_store(name):
        label, _, kind = name.partition(", ")
        if kind == "with":
            remove_database(dbs[label])

    month = in_turns(month, a.runs, empty_store)
    size = os.path.getsize(dbs["now"]) / 2**20
    # The stores now hold the month: each nightly run replaces one of its days.
    day = in_turns(day, a.runs)
    for db in dbs.values():
        remove_database(db)
    for title, res, target in (
            (f"month into an empty store (database {size:.0f} MiB) / without", month,
             "<= 2, peak RSS <= 2"),
            ("nightly day replacing a stored day / without", day, "<= 1.1")):
        print(f"  {title}, in turns   (target {target})")
        for label, _ in builds(a):
            w, wo = res[label + ", with"], res[label + ", without"]
            print(f"    {label:<18} {w.wall:6.2f} s vs {wo.wall:5.2f} s   ratio"
                  f" {ranged(w.ratios(wo))}   peak RSS {w.rss:6.1f} MiB vs {wo.rss:6.1f} MiB"
                  f"   ratio {w.rss / wo.rss:5.2f}")
    sys.stdout.flush()


# The compressed logs, each against the fastest shell pipeline that decodes
# it and counts the accounting lines (two processes on the machine's cores).
# Decoding is most of the work, so the measure is that pipeline; the .gz is
# also measured against gzip -dc, the pipeline of old.
COMPRESSED = [
    # (suffix, how it was compressed, pipeline's decoder, target)
    (".gz", "gzip -6", "igzip -dc", 1.0),
    (".zst", "zstd -3 -T0", "zstd -dc", 1.0),
    (".xz", "xz -T0 -3, blocks of 12 MiB", "xz -T0 -dc", 1.0),
    (".bz2", "pbzip2 -9, a stream per 900 kB", "lbzip2 -dc", 1.2),
]


def compressed_logs(a, tmp):
    conf = config(tmp, "COMPACT", "TEXT")
    base = a.gz[:-len(".gz")]
    rows = []
    for suffix, how, decoder, target in COMPRESSED:
        path = base + suffix
        if not os.path.exists(path):
            continue
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        print()
        print(f"  {path} ({os.path.getsize(path) / 2**20:.0f} MiB, {how})")
        pipes = [decoder] + (["gzip -dc"] if suffix == ".gz" else [])
        cmds = per_build(a, lambda b: [b, "-c", conf, path])
        for p in pipes:
            cmds[p] = ["bash", "-c", p + ' "$1" | ' + " ".join(GREP[:3]) + ' "ACCT: INET:"',
                       "_", path]
        res = in_turns(cmds, a.runs)
        for p in pipes:
            show(f"COMPACT/TEXT on {suffix}, in turns with {p} | grep",
                 against(res, p, f"{p} | grep"), "pipeline",
                 f"<= {target} x the pipeline" if p == decoder else "")
            rows.append((suffix, p, target if p == decoder else None,
                         {label: res[label].ratio(res[p]) for label, _ in builds(a)}))
    print()
    for suffix, decoder, target, ratios in rows:
        summary(f"COMPACT/TEXT {suffix:<4} / {decoder + ' | grep':<16}", ratios, lambda r: r,
                f"<= {target}, median of paired ratios" if target else "")


def dashboard_cost(a, tmp):
    plain = config(tmp, "COMPACT", "TEXT")
    dash = config(tmp, "COMPACT", "TEXT", f"OUTPUT_DASHBOARD_FILENAME = {tmp}/dashboard.html\n",
                  "-dashboard")
    res = in_turns({**per_build(a, lambda b: [b, "-c", dash, a.log]),
                    **per_build(a, lambda b: [b, "-c", plain, a.log], ", without")}, a.runs)
    show("COMPACT/TEXT with the dashboard, in turns with the run without it",
         [(label, res[label], res[label + ", without"]) for label, _ in builds(a)],
         "without")
    return {label: res[label].ratio(res[label + ", without"]) for label, _ in builds(a)}


def resolver_cost(a, tmp):
    """Reverse lookups made slow (50 ms each) by an LD_PRELOAD shim that
    answers without any network traffic."""
    small = os.path.join(tmp, "dns.log")
    with open(a.log, "rb") as src, open(small, "wb") as dst:
        lines = 0
        for line in src:
            if b"ACCT: INET:" in line and b" gw1 " in line:
                dst.write(line)
                lines += 1
                if lines >= 1500:
                    break
    env = dict(os.environ, LD_PRELOAD=a.shim, SLOW_RESOLVER_MS="50")
    conf = config(tmp, "LONG", "BOTH", "RESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\n")
    times = {label: run_once([binary, "-c", conf, small], env=env).wall
             for label, binary in builds(a)}
    distinct = set()
    with open(small) as f:
        for line in f:
            fields = [x for x in line.rstrip("\n").split(" ") if x != ""]
            distinct.add(fields[10].split(":")[0])
            distinct.add(fields[12].split(":")[0])
    print()
    summary(f"LONG/BOTH, {len(distinct)} lookups at 50 ms, s", times,
            lambda t: t, "< 10 s")


def full(a, tmp, compact, long_):
    grep = compact["grep"]
    awk = measure("awk (sums for one network)", ["awk", AWK, a.log], a.runs)
    cores = one_core(a, tmp)
    short = in_turns({**per_build(a, lambda b: [b, "-c", config(tmp, "SHORT", "BOTH"), a.log]),
                      "grep": GREP + [a.log]}, a.runs)
    show("SHORT/BOTH, in turns with grep -c -F", against(short, "grep"), "grep")
    disk = in_turns({**per_build(a, lambda b: [b, "-c", config(tmp, "LONG", "BOTH"), a.log]),
                     "grep": GREP + [a.log]}, a.runs)
    report_bytes = os.path.getsize(f"{tmp}/report.txt") + os.path.getsize(f"{tmp}/report.html")
    # The floor for LONG: writing as many bytes to the same disk.
    report_mib = max(1, round(report_bytes / 2**20))
    dd = measure(f"dd writing {report_mib} MiB (LONG's reports)",
                 ["dd", "if=/dev/zero", f"of={tmp}/dd.out", "bs=1M", f"count={report_mib}",
                  "status=none"], a.runs)
    os.unlink(f"{tmp}/dd.out")
    show("LONG/BOTH, reports on disk, in turns with grep -c -F", against(disk, "grep"), "grep",
         f"<= 4 x grep (dd of its reports: {dd.wall / disk['grep'].wall:.2f}); "
         "peak RSS <= 600 MiB")
    dashboard = dashboard_cost(a, tmp)
    exports = export_cost(a, tmp)
    history = history_cost(a, tmp)
    history_targets(a, tmp)
    doubled = {}
    if a.log2 and os.path.exists(a.log2):
        subprocess.run(["cat", a.log2], stdout=subprocess.DEVNULL, check=True)
        conf = config(tmp, "COMPACT", "TEXT")
        for label, binary in builds(a):
            doubled[label] = run_once([binary, "-c", conf, a.log2]).rss / compact[label].rss

    print()
    plain_summary(a, compact, long_)
    summary("COMPACT with history / without, new days", history, lambda r: r[0], "<= 1.3")
    summary("COMPACT with history / without, replacing", history, lambda r: r[1], "<= 1.3")
    summary("SHORT/BOTH / grep, paired", short, lambda s: s.ratio(short["grep"]))
    summary("LONG/BOTH / grep, paired", disk, lambda s: s.ratio(disk["grep"]),
            f"<= 4; dd of its reports: {dd.wall / disk['grep'].wall:.2f}")
    summary("LONG/BOTH peak RSS, MiB", disk, lambda s: s.rss, "<= 600")
    summary(f"COMPACT 1 core / {os.cpu_count()}, paired", cores, lambda c: c[1].ratio(c[0]),
            f">= {ONE_CORE_TARGET} on 2 cores")
    summary("awk / COMPACT/TEXT", compact, lambda s: awk.wall / s.wall, ">= 5")
    summary("exports' time / dd", exports, lambda r: r, "<= 1.5")
    summary("COMPACT/TEXT with dashboard / without", dashboard, lambda r: r)
    if doubled:
        summary("peak RSS doubled / single log", doubled, lambda r: r, "<= 1.10")
    print(f"  (grep -c -F alone: {grep.wall:.2f} s, awk: {awk.wall:.2f} s)", flush=True)


def profile_runs(a, out):
    """What users run, once each, every run's reports in a folder of its own
    under `out`: bench/pgo.sh trains the instrumented build on these runs and
    compares the optimised build's reports with the plain build's. Returns
    the folders' names."""
    history_db = os.path.join(out, "history", "history.db")
    exports = "OUTPUT_JSON_FILENAME = {0}/traffic.json\nOUTPUT_CSV_FILENAME = {0}/traffic.csv\n"
    runs = [
        ("compact-text", "COMPACT", "TEXT", "", a.log),
        ("short-both", "SHORT", "BOTH", "", a.log),
        ("long-both", "LONG", "BOTH", "", a.log),
        ("long-both-exports", "LONG", "BOTH", exports, a.log),
        ("compact-dashboard", "COMPACT", "TEXT",
         "OUTPUT_DASHBOARD_FILENAME = {0}/dashboard.html\n", a.log),
    ]
    if a.gz:
        runs.append(("compact-gz", "COMPACT", "TEXT", "", a.gz))
    # Into an empty database, then the same month again over it.
    history = f"HISTORY_DATABASE = {history_db}\n"
    runs += [("history-new", "COMPACT", "TEXT", history, a.log),
             ("history-again", "COMPACT", "TEXT", history, a.log)]
    os.makedirs(os.path.dirname(history_db), exist_ok=True)
    remove_database(history_db)
    names = []
    for name, level, fmt, extra, log in runs:
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        conf = config(folder, level, fmt, extra.format(folder))
        t = run_once([a.binary, "-c", conf, log],
                     stdout=open(os.path.join(folder, "stdout"), "wb")).wall
        print(f"  {name:<20} {t:6.2f} s", flush=True)
        names.append(name)
    # The nightly run of one day, replacing it in the month's store.
    folder = os.path.join(out, "history-day")
    os.makedirs(folder, exist_ok=True)
    conf = config(folder, "COMPACT", "TEXT", history)
    t = run_once([a.binary, "-c", conf, "-d", "03.01.1999", a.log],
                 stdout=open(os.path.join(folder, "stdout"), "wb")).wall
    print(f"  {'history-day':<20} {t:6.2f} s", flush=True)
    names.append("history-day")
    # loomtabulator-history over the stored month: its documents on
    # standard output, its page beside them.
    if a.history_binary:
        queries = [("query-text", []), ("query-json", ["--format", "json"]),
                   ("query-csv", ["--format", "csv", "--by", "week"]),
                   ("query-prefix", ["--prefix", "24", "--top", "20"]),
                   ("query-host", ["--host", "192.168.1.10"])]
        for name, args in queries:
            folder = os.path.join(out, name)
            os.makedirs(folder, exist_ok=True)
            cmd = [a.history_binary, "--database", history_db, "--router", "gw1"] + args
            if name == "query-text":
                cmd += ["--dashboard", os.path.join(folder, "dashboard.html")]
            t = run_once(cmd, stdout=open(os.path.join(folder, "stdout"), "wb")).wall
            print(f"  {name:<20} {t:6.2f} s", flush=True)
            names.append(name)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--base-binary", default=os.environ.get("BENCH_BASE_BINARY") or None,
                    help="the build of an earlier revision, run in the same turns"
                         " (default: $BENCH_BASE_BINARY)")
    ap.add_argument("--log", required=True)
    ap.add_argument("--log2")
    ap.add_argument("--gz")
    ap.add_argument("--shim")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--plain-pairs-only", action="store_true",
                    help="only COMPACT/TEXT and LONG/BOTH on tmpfs, each paired with grep")
    ap.add_argument("--compressed-only", action="store_true")
    ap.add_argument("--history-only", action="store_true",
                    help="only the history's targets: nightly day and month, paired")
    ap.add_argument("--profile-runs", metavar="DIR",
                    help="only what users run, once each, the reports kept in DIR")
    ap.add_argument("--history-binary", help="loomtabulator-history, for --profile-runs")
    a = ap.parse_args()
    if a.profile_runs:
        print(f"log: {a.log}, each run once, the reports in {a.profile_runs}")
        profile_runs(a, a.profile_runs)
        return
    size = os.path.getsize(a.log) / 2**20
    # The targets are for the 1 GiB log; the log's size scales the CPU time's.
    a.scale = 1.0 if abs(size - 1024) < 10 else size / 1024
    print(f"log: {a.log} ({size:.0f} MiB), {a.runs} turn(s) after a warm-up, medians,"
          " warm page cache")
    if a.base_binary:
        print(f"now: {a.binary}\nbefore: {a.base_binary} (run in the same turns)")
    else:
        print(f"now: {a.binary} (no baseline build: this build's figures only)")
    sys.stdout.flush()
    if a.history_only:
        subprocess.run(["cat", a.log], stdout=subprocess.DEVNULL, check=True)
        with tempfile.TemporaryDirectory() as tmp:
            history_targets(a, tmp)
        return
    if a.compressed_only:
        with tempfile.TemporaryDirectory() as tmp:
            compressed_logs(a, tmp)
        return

    subprocess.run(["cat", a.log], stdout=subprocess.DEVNULL, check=True)
    with tempfile.TemporaryDirectory() as tmp:
        problems = same_outputs(a, tmp)
        compact, long_ = plain_pairs(a, tmp)
        if a.plain_pairs_only:
            print()
            plain_summary(a, compact, long_)
        else:
            full(a, tmp, compact, long_)
            if a.gz and os.path.exists(a.gz):
                compressed_logs(a, tmp)
            if a.shim and os.path.exists(a.shim):
                resolver_cost(a, tmp)
    if problems:
        print()
        print("  !!! outputs NOT identical to the baseline: see the top of this run !!!",
              flush=True)


if __name__ == "__main__":
    main()
