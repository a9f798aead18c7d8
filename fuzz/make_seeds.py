#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ from examples/ and from
inputs the tests use. Run it again after changing the examples."""
import bz2
import gzip
import hashlib
import lzma
import pathlib
import shutil
import subprocess

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"
examples = root / "examples"

log = (examples / "router.log").read_bytes()
conf = (examples / "loomtabulator.conf").read_bytes()
sample = (examples / "loomtabulator.conf.sample").read_bytes()

def acct(src, dest, b1=b"1200", b2=b"34000", router=b"gw1", date=b"15.01.1999"):
    return (b"Jan 15 10:42:07 " + router + b" ACCT: INET: " + date + b" f7 f8 f9 " + src +
            b" f11 " + dest + b" f13 " + b1 + b" f15 " + b2)

def stamped(stamp, line):
    """`line` with its timestamp "Jan 15 10:42:07" replaced by `stamp`."""
    return stamp + line[15:]

log_lines = log.splitlines(keepends=True)
odd_logs = [
    acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0") + b"\n",
    acct(b"192.168.1.10:20/3", b"10.1.2.3:119/0", b"12abc", b"x7") + b"\r\n",
    acct(b"10.0.300.0:119/0", b"192.168.1.7:20/00/7", b"1e999", b"-1e999"),
    acct(b"172.16.1.1:1/1", b"10.1.2.3", b"1234567890123456789012345678901234567890", b"0.5"),
    b" " + acct(b"gw1", b"", b"", b""),
    b"Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999\n",
    b"ACCT: INET:\x00\xff\tACCT: inet: gw1 ACCT: INET:\n",
    acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0", router=b"gw10") + b"\n" +
    acct(b"192.168.1.11:1025/3", b"10.1.2.4:443/1", router=b"gw2") + b"\n",
    # Timestamps in RFC 3339 form, and first fields that only look like one.
    stamped(b"2025-01-15T10:42:07.123456+01:00", acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0")) +
    b"\n" + stamped(b"2025-01-05t10:42:07z", acct(b"192.168.1.11:20/3", b"10.1.2.4:119/0")) +
    b"\n" + stamped(b"2025-12-31T23:59:60-05:30", acct(b"10.1.2.3:53/0", b"192.168.1.7:53/1")) +
    b"\r\n" + acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0") + b"\n",
    stamped(b"2025-01-15", acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0")) + b"\n" +
    stamped(b"2025-01-15T99", acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0")) + b"\n" +
    stamped(b"2025-13-01T10:42:07Z", acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0")) + b"\n" +
    stamped(b"2025-01-15T10:42:07.+01:00", acct(b"192.168.1.10:1025/3", b"10.1.2.3:80/0")),
]

def write(target, name, data):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)

# The log reader: the example log in slices, and the odd lines of the tests.
for i in range(0, len(log_lines), 30):
    write("log_run", f"example-{i:03d}", b"".join(log_lines[i:i + 30]))
for i, l in enumerate(odd_logs):
    write("log_run", f"odd-{i}", l)
# Compressed logs, the gzip one in two members.
part = b"".join(log_lines[:30])
write("log_run", "gzip-0", gzip.compress(part[:1500], mtime=0) + gzip.compress(part[1500:], mtime=0))
write("log_run", "xz-0", lzma.compress(part))
write("log_run", "bzip2-0", bz2.compress(part))
if shutil.which("zstd"):
    write("log_run", "zstd-0", subprocess.run(["zstd", "-q", "-c"], input=part,
                                              stdout=subprocess.PIPE, check=True).stdout)

# The configuration reader.
configs = [
    conf, sample,
    b"NETS_TO_ACCOUNT = 10.0.0.0/8\nOUTPUT_FORMAT = html\nOUTPUT_LEVEL = long\n",
    b"  NETS_TO_ACCOUNT=10.0.0.0/8 , 192.168.1.0:255.255.255.0,,\t# comment\n"
    b"NETS_TO_DROP = 0\nSERVICES_WATERMARK = 1e999\nACC_DATE_DAY = 5\nACC_DATE_MONTH = 1\n"
    b"ACC_DATE_YEAR = 1999\nRESOLVE_SRC_IP = yes\nRESOLVE_DEST_IP = maybe\nBRICK_NAME\n",
    b"NETS_TO_ACCOUNT = 0\r\nOUTPUT_FORMAT = = TEXT\r\nSERVICES_WATERMARK = -5",
    b"OUTPUT_TEXT_FILENAME = \nOUTPUT_HTML_FILENAME = x.html\nNETS_TO_ACCOUNT = a=b\n",
]
for i, c in enumerate(configs):
    write("config_read", f"config-{i}", c)

# The network filter parser and ipToInt.
filters = [b"10.0.0.0/8", b"10.0.0.0:255.0.0.0", b"192.168.1.7/32", b"0.0.0.0/0",
           b"10.0.300.0/24", b"10.0.0.0/08", b"10.0.0.0/33", b"1.2.3.4:255.0.255.0",
           b"10.0.0.0 /8", b"10.0.0.0/8/9", b"host.example", b"-1.1e3.300.7.9",
           b"1e999.0.0.1", b"10.0.0.0/8, 172.16.0.0:255.240.0.0,,junk",
           b"99999999999999999999999999999999999999.1/32"]
for i, f in enumerate(filters):
    write("network_filter", f"filter-{i}", f)

# Whole runs: configuration, log and resolver names.
def run(c, l, names=b""):
    return c + b"\n%%\n" + l + b"\n%%\n" + names
runs = [
    run(conf, b"".join(log_lines[:60]), b"host-a.example\n\nmail.example\nwww"),
    run(b"NETS_TO_ACCOUNT = 0.0.0.0/0\nSERVICES_WATERMARK = 0", b"".join(odd_logs),
        b"<script>&\"'\n" + b"x" * 300),
    run(b"NETS_TO_ACCOUNT = 192.168.1.0/24, junk\nNETS_TO_DROP = 172.16.0.0/12",
        b"".join(log_lines[60:90])),
    run(b"NETS_TO_ACCOUNT = 10.0.0.0/8\nBRICK_NAME = gw(1", b"".join(log_lines[:10])),
    run(b"NETS_TO_ACCOUNT = 10.0.0.0/8\nACC_DATE_MONTH = 1\nACC_DATE_YEAR = 1999",
        b"".join(log_lines[90:150]), b"\n\n"),
]
for i, r in enumerate(runs):
    write("whole_run", f"run-{i}", r)

# HOST_GROUPS as the tests and the examples write it, and malformed ones.
host_groups = [
    b"office=192.168.1.0/25, lab=192.168.1.128/25",
    b"lan=192.168.1.0/24, lan=10.0.0.0:255.0.0.0, all=0.0.0.0/0,",
    b" a = 10.0.0.0/8 ,b=10.1.0.0/16,\tc=10.1.2.3/32",
    b"lan=192.168.1.0/24, ungrouped=10.0.0.0/8",
    b"lan=192.168.1.0/40,,=1.2.3.4/8",
    b"x\xff\x00=10.0.0.0/08",
]
for i, g in enumerate(host_groups):
    write("host_groups", f"groups-{i}", g)

# Database names: files, URIs with passwords in both places, broken ones.
# The target also builds a URI of the pieces between NUL bytes.
database_names = [
    b"/var/lib/loomtabulator/history.db",
    b"postgresql://loom:s3cret@db.example:5432/traffic?sslmode=verify-full",
    b"postgres://db1,db2:5433/traffic?user=loom&password=p%40ss&connect_timeout=5",
    b"POSTGRESQL://u:a@b@[::1]:5432/t?x=1?password=two&password=three",
    b"postgresql://u:pw@[::1/t?pass%77ord=x",
    b"loom\x00s3c%2Fret?#:\x00db.example\x00p&w",
]
for i, n in enumerate(database_names):
    write("database_uri", f"name-{i}", n)

# A host day's packed values: hours, lists of services and partners, and
# damaged ones.
import struct

def packed_hours(hours):
    mask = 0
    out = b""
    for h, v in sorted(hours.items()):
        mask |= 1 << h
        out += struct.pack("<d", v)
    return mask.to_bytes(3, "little") + out

def packed_list(entries):
    out = b""
    for text, value in entries:
        n = len(text)
        while n >= 0x80:
            out += bytes([0x80 | (n & 0x7F)])
            n >>= 7
        out += bytes([n]) + text + struct.pack("<d", value)
    return out

host_days = [
    packed_hours({9: 3000.0, 14: 1000.0, 23: 1.5}),
    packed_list([(b"443", 2500.0), (b"53", 500.0), (b"40000", 1000.0)]),
    packed_list([(b"10.1.2.3", 1e300), (b"x" * 200, float("nan")), (b"", -0.0)]),
    packed_hours({0: 1.0})[:-3],
    b"\xff\xff\xff\xff\x7f" + b"\x00" * 8,
    b"",
]
for i, d in enumerate(host_days):
    write("host_day", f"day-{i}", d)

# The history tool's command lines, arguments between NUL bytes.
def command_line(*args):
    return b"\x00".join(args)

command_lines = [
    command_line(b"-c", b"/etc/loomtabulator.conf", b"--from", b"01.01.2026", b"--to",
                 b"31.01.2026", b"--over", b"50G"),
    command_line(b"--database", b"h.db", b"--host", b"192.168.1.20", b"--by", b"WEEK",
                 b"--top", b"3", b"--format", b"json"),
    command_line(b"--database", b"-", b"--router", b"", b"--prefix", b"24", b"--dashboard",
                 b"d.html", b"--site", b"site"),
    command_line(b"-c", b"c", b"--groups", b"--group", b"lan"),
    command_line(b"--database", b"h.db", b"--from", b"2026-02-30", b"--top", b"0"),
    command_line(b"--database", b"--help", b"-?"),
]
for i, c in enumerate(command_lines):
    write("history_command_line", f"args-{i}", c)
