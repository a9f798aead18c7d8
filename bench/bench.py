"""Runs the benchmark commands and prints medians and peak memory.

Called by bench/run.sh; see there.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

AWK = r'''
index($0, "ACCT: INET:") && index($0, "gw1") && index($7, "01.1999") {
  split($11, s, "[:/]"); split($13, d, "[:/]"); b = $15 + $17
  if (index(s[1], "192.168.") == 1) { src[s[1]] += b; dst[d[1]] += b; sif[s[3]] += b; dif[d[3]] += b }
}
END { for (k in src) n++; print n }
'''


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
    return elapsed, usage.ru_maxrss / 1024.0  # KiB -> MiB


def measure(name, cmd, runs, env=None):
    times, rss = [], []
    for _ in range(runs):
        t, m = run_once(cmd, env=env)
        times.append(t)
        rss.append(m)
    med = statistics.median(times)
    print(f"  {name:<34} {med:8.2f} s   (min {min(times):.2f}, max {max(times):.2f})"
          f"   peak RSS {max(rss):8.1f} MiB", flush=True)
    return med, max(rss)


def paired(name, cmd_a, cmd_b, runs):
    """A and B in turn, A B A B ..., after one warm-up run of each: the
    ratio A/B of each pair, their median, the medians of A and B and A's
    peak RSS. Pairs see the same machine, so the ratio holds when its speed
    drifts between runs."""
    run_once(cmd_a)
    run_once(cmd_b)
    ta, tb, ratios, rss = [], [], [], []
    for _ in range(runs):
        t, m = run_once(cmd_a)
        u, _ = run_once(cmd_b)
        ta.append(t)
        tb.append(u)
        ratios.append(t / u)
        rss.append(m)
    ratio = statistics.median(ratios)
    print(f"  {name:<44} {statistics.median(ta):6.2f} s vs {statistics.median(tb):5.2f} s"
          f"   ratio {ratio:5.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})"
          f"   peak RSS {max(rss):6.1f} MiB", flush=True)
    return ratio, max(rss)


def plain_pairs(a, tmp):
    """COMPACT/TEXT and LONG/BOTH (its reports on tmpfs, so the disk does not
    count) each paired with grep."""
    grep = ["grep", "-c", "-F", "ACCT: INET:", a.log]
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=shm) as fast:
        compact = paired("COMPACT/TEXT / grep (paired)",
                         [a.binary, "-c", config(tmp, "COMPACT", "TEXT"), a.log], grep, a.runs)
        long_ = paired("LONG/BOTH, reports on tmpfs / grep (paired)",
                       [a.binary, "-c", config(fast, "LONG", "BOTH"), a.log], grep, a.runs)
    return compact, long_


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


def export_cost(a, tmp):
    """LONG/BOTH with both exports against the same run without them, and dd
    writing as many bytes as the exports hold into the same directory, in
    turns so that all three see the same machine. Returns the ratio of the
    time the exports add to the dd time."""
    exports = (f"OUTPUT_JSON_FILENAME = {tmp}/traffic.json\n"
               f"OUTPUT_CSV_FILENAME = {tmp}/traffic.csv\n")
    without = [a.binary, "-c", config(tmp, "LONG", "BOTH"), a.log]
    with_ = [a.binary, "-c", config(tmp, "LONG", "BOTH", exports, "-exports"), a.log]
    run_once(with_)
    size = os.path.getsize(f"{tmp}/traffic.json") + os.path.getsize(f"{tmp}/traffic.csv")
    mib = max(1, round(size / 2**20))
    dd = ["dd", "if=/dev/zero", f"of={tmp}/dd.out", "bs=1M", f"count={mib}", "status=none"]
    times = {"without": [], "with": [], "dd": []}
    for _ in range(a.runs):
        times["without"].append(run_once(without)[0])
        times["with"].append(run_once(with_)[0])
        times["dd"].append(run_once(dd)[0])
    med = {k: statistics.median(v) for k, v in times.items()}
    added = med["with"] - med["without"]
    print(f"  LONG/BOTH without exports          {med['without']:8.2f} s")
    print(f"  LONG/BOTH with JSON + CSV          {med['with']:8.2f} s   "
          f"(exports: {size / 2**20:.0f} MiB)")
    print(f"  time the exports add               {added:8.2f} s   "
          f"vs dd of {mib} MiB into the same directory {med['dd']:.2f} s")
    os.unlink(f"{tmp}/dd.out")
    return added / med["dd"] if med["dd"] > 0 else float("inf")


def history_cost(a, tmp):
    """COMPACT/TEXT without and with HISTORY_DATABASE, in turns: the run into
    an empty database (the month's days are new) and the same run again
    (it replaces them)."""
    db = f"{tmp}/history.db"
    without = [a.binary, "-c", config(tmp, "COMPACT", "TEXT", "", "-nohistory"), a.log]
    with_ = [a.binary, "-c", config(tmp, "COMPACT", "TEXT", f"HISTORY_DATABASE = {db}\n",
                                    "-history"), a.log]
    times = {"without": [], "first": [], "again": []}
    for _ in range(a.runs):
        for name in os.listdir(tmp):
            if name.startswith("history.db"):
                os.unlink(os.path.join(tmp, name))
        times["without"].append(run_once(without)[0])
        times["first"].append(run_once(with_)[0])
        times["again"].append(run_once(with_)[0])
    med = {k: statistics.median(v) for k, v in times.items()}
    size = os.path.getsize(db) / 2**20
    print(f"  COMPACT/TEXT without history       {med['without']:8.2f} s")
    print(f"  with HISTORY_DATABASE, new days    {med['first']:8.2f} s   (database {size:.0f} MiB)")
    print(f"  with HISTORY_DATABASE, replacing   {med['again']:8.2f} s")
    return med["first"] / med["without"], med["again"] / med["without"]


def remove_database(db):
    for suffix in ("", "-journal", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.unlink(db + suffix)


def paired_runs(cmd_a, cmd_b, runs, before_a=None):
    """A and B in turn after one warm-up of each, `before_a` called before
    every run of A: the medians of A and B, the median of the pair ratios
    A/B with their range, and the peak RSS of each."""
    for cmd in (cmd_a, cmd_b):
        if cmd is cmd_a and before_a:
            before_a()
        run_once(cmd)
    ta, tb, ratios, rss_a, rss_b = [], [], [], [], []
    for _ in range(runs):
        if before_a:
            before_a()
        t, m = run_once(cmd_a)
        u, n = run_once(cmd_b)
        ta.append(t)
        tb.append(u)
        ratios.append(t / u)
        rss_a.append(m)
        rss_b.append(n)
    return {"a": statistics.median(ta), "b": statistics.median(tb),
            "ratio": statistics.median(ratios), "min": min(ratios), "max": max(ratios),
            "rss_a": max(rss_a), "rss_b": max(rss_b)}


def history_targets(a, tmp):
    """The history's own targets, each paired A B A B against the same run
    without HISTORY_DATABASE: the nightly run of one day (-d 03.01.1999)
    replacing that day in a store that holds the month, and the month run
    into an empty store; with the peak RSS of both sides."""
    db = f"{tmp}/targets.db"
    extra = f"HISTORY_DATABASE = {db}\n"
    month_without = [a.binary, "-c", config(tmp, "COMPACT", "TEXT", "", "-t-month"), a.log]
    month_with = [a.binary, "-c", config(tmp, "COMPACT", "TEXT", extra, "-t-month-h"), a.log]
    day_conf = os.path.join(tmp, "bench-day.conf")
    day_conf_h = os.path.join(tmp, "bench-day-h.conf")
    for path, more in ((day_conf, ""), (day_conf_h, extra)):
        with open(path, "w") as f:
            f.write("NETS_TO_ACCOUNT = 192.168.0.0/20, 172.20.0.0:255.255.252.0\n"
                    "NETS_TO_DROP = 81.0.0.0/8\nBRICK_NAME = gw1\n"
                    "OUTPUT_LEVEL = COMPACT\nOUTPUT_FORMAT = TEXT\n"
                    f"OUTPUT_TEXT_FILENAME = {tmp}/report-day.txt\n" + more)
    day_without = [a.binary, "-c", day_conf, "-d", "03.01.1999", a.log]
    day_with = [a.binary, "-c", day_conf_h, "-d", "03.01.1999", a.log]

    month = paired_runs(month_with, month_without, a.runs, lambda: remove_database(db))
    size = os.path.getsize(db) / 2**20
    # The store now holds the month: each nightly run replaces one of its days.
    day = paired_runs(day_with, day_without, a.runs)
    remove_database(db)
    print(f"  month into an empty store / without (paired): {month['a']:6.2f} s vs "
          f"{month['b']:5.2f} s   ratio {month['ratio']:5.2f} (min {month['min']:.2f}, "
          f"max {month['max']:.2f})   (target <= 2, before this round 5.12; "
          f"database {size:.0f} MiB)")
    print(f"    peak RSS {month['rss_a']:6.1f} MiB vs {month['rss_b']:6.1f} MiB   ratio "
          f"{month['rss_a'] / month['rss_b']:5.2f}   (target <= 2, before this round 7.09)")
    print(f"  nightly day replacing a stored day / without (paired): {day['a']:6.2f} s vs "
          f"{day['b']:5.2f} s   ratio {day['ratio']:5.2f} (min {day['min']:.2f}, "
          f"max {day['max']:.2f})   (target <= 1.1, before this round 1.47)")
    print(f"    peak RSS {day['rss_a']:6.1f} MiB vs {day['rss_b']:6.1f} MiB   ratio "
          f"{day['rss_a'] / day['rss_b']:5.2f}", flush=True)


# The compressed logs, each against the fastest shell pipeline that decodes
# it and counts the accounting lines (two processes on the machine's cores).
# Decoding is most of the work, so the measure is that pipeline; the .gz is
# also measured against gzip -dc, the pipeline of old.
COMPRESSED = [
    # (suffix, how it was compressed, pipeline's decoder)
    (".gz", "gzip -6", "igzip -dc"),
    (".zst", "zstd -3 -T0", "zstd -dc"),
    (".xz", "xz -T0 -3, blocks of 12 MiB", "xz -T0 -dc"),
    (".bz2", "pbzip2 -9, a stream per 900 kB", "lbzip2 -dc"),
]


def compressed_logs(a, tmp):
    conf = config(tmp, "COMPACT", "TEXT")
    base = a.gz[:-len(".gz")]
    rows = []
    for suffix, how, decoder in COMPRESSED:
        path = base + suffix
        if not os.path.exists(path):
            continue
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        print()
        print(f"  {path} ({os.path.getsize(path) / 2**20:.0f} MiB, {how})")
        pipe = ["bash", "-c", decoder + ' "$1" | grep -c -F "ACCT: INET:"', "_", path]
        ratio, _ = paired(f"COMPACT/TEXT on {suffix} / {decoder} | grep",
                          [a.binary, "-c", conf, path], pipe, a.runs)
        rows.append((suffix, decoder, ratio))
        if suffix == ".gz":
            old = ["bash", "-c", 'gzip -dc "$1" | grep -c -F "ACCT: INET:"', "_", path]
            rows.append((suffix, "gzip -dc",
                         paired("COMPACT/TEXT on .gz / gzip -dc | grep",
                                [a.binary, "-c", conf, path], old, a.runs)[0]))
    print()
    for suffix, decoder, ratio in rows:
        print(f"  COMPACT/TEXT {suffix:<4} / {decoder + ' | grep':<20}: {ratio:5.2f}"
              "   (median of paired ratios; target <= 1.0)")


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
        t, _ = run_once([a.binary, "-c", conf, log],
                        stdout=open(os.path.join(folder, "stdout"), "wb"))
        print(f"  {name:<20} {t:6.2f} s", flush=True)
        names.append(name)
    # The nightly run of one day, replacing it in the month's store.
    folder = os.path.join(out, "history-day")
    os.makedirs(folder, exist_ok=True)
    conf = config(folder, "COMPACT", "TEXT", history)
    t, _ = run_once([a.binary, "-c", conf, "-d", "03.01.1999", a.log],
                    stdout=open(os.path.join(folder, "stdout"), "wb"))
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
            t, _ = run_once(cmd, stdout=open(os.path.join(folder, "stdout"), "wb"))
            print(f"  {name:<20} {t:6.2f} s", flush=True)
            names.append(name)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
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
    if a.history_only:
        print(f"log: {a.log}, {a.runs} pairs each, medians, warm page cache")
        subprocess.run(["cat", a.log], stdout=subprocess.DEVNULL, check=True)
        with tempfile.TemporaryDirectory() as tmp:
            history_targets(a, tmp)
        return
    if a.compressed_only:
        with tempfile.TemporaryDirectory() as tmp:
            compressed_logs(a, tmp)
        return

    size = os.path.getsize(a.log) / 2**20
    print(f"log: {a.log} ({size:.0f} MiB), {a.runs} runs each, medians, warm page cache")
    subprocess.run(["cat", a.log], stdout=subprocess.DEVNULL, check=True)
    with tempfile.TemporaryDirectory() as tmp:
        (compact_ratio, compact_rss), (long_ratio, long_rss) = plain_pairs(a, tmp)
        if a.plain_pairs_only:
            print()
            print(f"  COMPACT/TEXT / grep, paired : {compact_ratio:5.2f}   (target <= 1.5)"
                  f"   peak RSS {compact_rss:.0f} MiB")
            print(f"  LONG/BOTH on tmpfs / grep, paired : {long_ratio:5.2f}   (target <= 3.5)"
                  f"   peak RSS {long_rss:.0f} MiB (target <= 310)")
            return
        grep, _ = measure("grep -c -F 'ACCT: INET:'", ["grep", "-c", "-F", "ACCT: INET:", a.log], a.runs)
        awk, _ = measure("awk (sums for one network)", ["awk", AWK, a.log], a.runs)
        compact_cmd = [a.binary, "-c", config(tmp, "COMPACT", "TEXT"), a.log]
        compact, rss1 = measure("loomtabulator COMPACT/TEXT", compact_cmd, a.runs)
        # The same build on one core: the log is then read in one slice.
        one_core, _ = measure("COMPACT/TEXT on 1 core (taskset)",
                              ["taskset", "-c", "0"] + compact_cmd, a.runs)
        short, _ = measure("loomtabulator SHORT/BOTH",
                           [a.binary, "-c", config(tmp, "SHORT", "BOTH"), a.log], a.runs)
        long_, rss_long = measure("loomtabulator LONG/BOTH",
                                  [a.binary, "-c", config(tmp, "LONG", "BOTH"), a.log], a.runs)
        report_bytes = os.path.getsize(f"{tmp}/report.txt") + os.path.getsize(f"{tmp}/report.html")
        # The floor for LONG: writing as many bytes to the same disk.
        report_mib = max(1, round(report_bytes / 2**20))
        dd, _ = measure(f"dd writing {report_mib} MiB (LONG's reports)",
                        ["dd", "if=/dev/zero", f"of={tmp}/dd.out", "bs=1M", f"count={report_mib}",
                         "status=none"], a.runs)
        os.unlink(f"{tmp}/dd.out")
        dashboard, _ = measure(
            "COMPACT/TEXT with the dashboard",
            [a.binary, "-c", config(tmp, "COMPACT", "TEXT",
                                    f"OUTPUT_DASHBOARD_FILENAME = {tmp}/dashboard.html\n",
                                    "-dashboard"), a.log], a.runs)
        exports = export_cost(a, tmp)
        history_first, history_again = history_cost(a, tmp)
        history_targets(a, tmp)
        print()
        print(f"  COMPACT/TEXT / grep : {compact / grep:5.2f}   (target <= 1.5)")
        print(f"  COMPACT/TEXT / grep, paired : {compact_ratio:5.2f}   (target <= 1.5)"
              f"   peak RSS {compact_rss:.0f} MiB")
        print(f"  LONG/BOTH on tmpfs / grep, paired : {long_ratio:5.2f}   (target <= 3.5)"
              f"   peak RSS {long_rss:.0f} MiB (target <= 310)")
        print(f"  COMPACT with history / without: {history_first:5.2f} new days, "
              f"{history_again:5.2f} replacing   (target <= 1.3)")
        print(f"  SHORT/BOTH / grep   : {short / grep:5.2f}")
        print(f"  LONG/BOTH / grep    : {long_ / grep:5.2f}   (target <= 4;"
              f" dd of its reports: {dd / grep:.2f})")
        print(f"  LONG/BOTH peak RSS  : {rss_long:5.0f} MiB   (target <= 600)")
        print(f"  COMPACT 1 core / {os.cpu_count()} : {one_core / compact:5.2f}"
              "   (target >= 1.7 on 2 cores)")
        print(f"  awk / COMPACT/TEXT  : {awk / compact:5.2f}   (target >= 5)")
        print(f"  exports' time / dd  : {exports:5.2f}   (target <= 1.5)")
        print(f"  COMPACT/TEXT with dashboard / without: {dashboard / compact:5.2f}")
        if a.log2 and os.path.exists(a.log2):
            subprocess.run(["cat", a.log2], stdout=subprocess.DEVNULL, check=True)
            _, rss2 = measure("COMPACT/TEXT on the doubled log",
                              [a.binary, "-c", config(tmp, "COMPACT", "TEXT"), a.log2], 1)
            print(f"  peak RSS doubled/single: {rss2 / rss1:5.3f}   (target <= 1.10)")

        if a.gz and os.path.exists(a.gz):
            compressed_logs(a, tmp)

        if a.shim and os.path.exists(a.shim):
            # Reverse lookups made slow (50 ms each) by an LD_PRELOAD shim that
            # answers without any network traffic.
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
            t, _ = run_once([a.binary, "-c", conf, small], env=env)
            distinct = set()
            with open(small) as f:
                for line in f:
                    fields = [x for x in line.rstrip("\n").split(" ") if x != ""]
                    distinct.add(fields[10].split(":")[0])
                    distinct.add(fields[12].split(":")[0])
            print()
            print(f"  LONG/BOTH with both lookups on, {len(distinct)} distinct addresses,"
                  f" 50 ms per lookup: {t:.2f} s   (target < 10 s)")


if __name__ == "__main__":
    main()
