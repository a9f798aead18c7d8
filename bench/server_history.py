"""The history on a PostgreSQL server against the SQLite file.

Called by bench/server_history.sh, which starts a throwaway server (normal
durability) and stops it. Prints, paired in turns:
  1. the 1 GiB log's month, COMPACT/TEXT, written into a new SQLite file and
     into a new database on the server (and again, replacing its days), and
     the run without history, with the ratios server / file;
  2. (not with BENCH_SKIP_YEAR=1) loomtabulator-history --top 10 over a year on the server holding 20
     routers' year of history (each as the history benchmark's router: the
     day, hour and service rows and the month and year sums of every day,
     and the keys of the last 30 days, as HISTORY_KEEP_DAYS = 30 keeps
     them), beside the same query on the SQLite file of one router.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

# The main benchmark's runner and configuration (bench/bench.py).
from bench import config, run_once


def psql(a, *commands, db="loomtest"):
    args = [a.psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", a.socket, "-U", "loom", "-d", db]
    for c in commands:
        args += ["-c", c]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, PGPASSWORD=a.password,
                            PGOPTIONS="-c client_min_messages=warning"))


def history_config(tmp, name, history):
    return config(tmp, "COMPACT", "TEXT", f"HISTORY_DATABASE = {history}\n" if history else "",
                  "-" + name)


def write_bench(a, tmp):
    """The same build's SQLite file and server in turns (file, server, file
    again, server again in each round), so that each server run has its
    file run beside it: the ratios are those of the pairs."""
    times = {k: [] for k in ("none", "file", "file_again", "server", "server_again")}
    for i in range(a.runs):
        db = os.path.join(tmp, f"history{i}.db")
        schema = f"w{i}"
        psql(a, f"DROP SCHEMA IF EXISTS {schema} CASCADE; CREATE SCHEMA {schema}")
        uri = f"{a.uri}&options=-csearch_path%3D{schema}"
        none = [a.binary, "-c", history_config(tmp, "none", None), a.log]
        on_file = [a.binary, "-c", history_config(tmp, "file", db), a.log]
        on_server = [a.binary, "-c", history_config(tmp, "server", uri), a.log]
        times["none"].append(run_once(none)[0])
        times["file"].append(run_once(on_file)[0])
        times["server"].append(run_once(on_server)[0])
        times["file_again"].append(run_once(on_file)[0])
        times["server_again"].append(run_once(on_server)[0])
        os.unlink(db)
        psql(a, f"DROP SCHEMA {schema} CASCADE")
    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"  COMPACT/TEXT without history         {med['none']:8.2f} s")
    for kind, label, target, before in (("", "new days", 1.3, 1.78),
                                        ("_again", "replacing", 1.2, 1.27)):
        f, s = med["file" + kind], med["server" + kind]
        pairs = [t / u for t, u in zip(times["server" + kind], times["file" + kind])]
        parts = [(t - n) / (u - n) for t, u, n in
                 zip(times["server" + kind], times["file" + kind], times["none"])]
        print(f"  {label:<10} SQLite file {f:6.2f} s, server {s:6.2f} s: "
              f"run {statistics.median(pairs):4.2f} x (pairs {min(pairs):.2f} to {max(pairs):.2f}), "
              f"history part {statistics.median(parts):4.2f} x   (target run <= {target}, "
              f"before this round {before})")


def load_year(a, tmp):
    """20 routers' year on the server, from the history benchmark's file."""
    schema = "year20"
    psql(a, f"DROP SCHEMA IF EXISTS {schema} CASCADE; CREATE SCHEMA {schema}")
    uri = f"{a.uri}&options=-csearch_path%3D{schema}"
    # The tables, made by a run of the program itself.
    small = os.path.join(tmp, "small.log")
    with open(a.log, "rb") as f, open(small, "wb") as g:
        g.writelines(f.readlines(1 << 20))
    subprocess.run([a.binary, "-c", history_config(tmp, "create", uri), small],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    psql(a, f"SET search_path = {schema}; TRUNCATE runs, days, day_hours, day_services, "
            "day_keys, month_keys, year_keys")
    start = time.perf_counter()
    tables = {
        "days": ("day, bytes, records, run_id", "day text, bytes float8, records bigint, run_id bigint",
                 "day, bytes * f, records, run_id", "", ""),
        "day_hours": ("day, hour, bytes", "day text, hour int, bytes float8",
                      "day, hour, bytes * f", "", ""),
        "day_services": ("day, service, bytes", "day text, service text, bytes float8",
                         "day, convert_to(service, 'UTF8'), bytes * f", "", ""),
        "day_keys": ("day, tbl, key, bytes", "day text, tbl int, key text, bytes float8",
                     "day, tbl, convert_to(key, 'UTF8'), bytes * f", "WHERE day >= '2025-12-02'",
                     ""),
        "month_keys": ("month, tbl, key, bytes", "month text, tbl int, key text, bytes float8",
                       "month, tbl, convert_to(key, 'UTF8'), bytes * f", "", ""),
        "year_keys": ("year, tbl, key, bytes", "year text, tbl int, key text, bytes float8",
                      "year, tbl, convert_to(key, 'UTF8'), bytes * f", "", ""),
    }
    for table, (columns, types, select, where, _) in tables.items():
        csv = os.path.join(tmp, f"{table}.csv")
        with open(csv, "wb") as f:
            subprocess.run(["sqlite3", "-csv", a.sqlite_db,
                            f"SELECT {columns} FROM {table} {where} ORDER BY 1, 2, 3"],
                           stdout=f, check=True)
        psql(a, f"SET search_path = {schema}; CREATE UNLOGGED TABLE staging_{table} ({types})",
             f"\\copy {schema}.staging_{table} FROM '{csv}' CSV")
        os.unlink(csv)
        # Each router its own figures: the same keys, other bytes.
        psql(a, f"SET search_path = {schema}; INSERT INTO {table} (router, {columns}) "
                f"SELECT convert_to('gw' || lpad(r::text, 2, '0'), 'UTF8'), {select} "
                f"FROM generate_series(0, 19) r, LATERAL (SELECT 1 + r / 64.0 AS f) m, "
                f"staging_{table} ORDER BY 1, 2, 3; DROP TABLE staging_{table}")
    psql(a, "VACUUM ANALYZE")
    size = subprocess.run([a.psql, "-X", "-t", "-A", "-h", a.socket, "-U", "loom", "-d", "loomtest",
                           "-c", "SELECT pg_size_pretty(pg_database_size('loomtest'))"],
                          capture_output=True, text=True, env=dict(os.environ, PGPASSWORD=a.password),
                          check=True).stdout.strip()
    print(f"  20 routers' year loaded in {time.perf_counter() - start:.0f} s (database {size})")
    return uri


def year_bench(a, tmp, uri):
    queries = {"file": [a.history, "--database", a.sqlite_db],
               "server": [a.history, "--database", uri, "--router", "gw07"]}
    periods = [("2025-01-01", "2025-12-31"), ("2025-03-01", "2025-03-31"),
               ("2025-02-10", "2025-12-20")]
    for first, last in periods:
        times = {k: [] for k in queries}
        for _ in range(a.runs):
            for name, q in queries.items():
                times[name].append(run_once(q + ["--from", first, "--to", last, "--top", "10",
                                                 "--format", "json"])[0])
        f, s = statistics.median(times["file"]), statistics.median(times["server"])
        target = "   (target < 2 s)" if (first, last) == periods[0] else ""
        print(f"  --top 10 {first} to {last}: SQLite file (1 router) {f:5.2f} s, "
              f"server (20 routers) {s:5.2f} s{target}")


def main():
    p = argparse.ArgumentParser()
    for arg in ("binary", "history", "log", "sqlite-db", "uri", "socket", "password", "psql"):
        p.add_argument("--" + arg, required=True)
    p.add_argument("--runs", type=int, default=3)
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        print("History on a PostgreSQL server (Unix socket, fsync on) vs an SQLite file:")
        write_bench(a, tmp)
        if os.environ.get("BENCH_SKIP_YEAR") != "1":
            uri = load_year(a, tmp)
            year_bench(a, tmp, uri)


if __name__ == "__main__":
    main()
