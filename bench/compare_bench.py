#!/usr/bin/env python3
"""Two builds of one Google Benchmark program side by side: rounds that alternate which build runs first,
each run pinned to one core, and per benchmark the medians of the CPU time, the rate of the second build
against the first (first time / second time) and the lowest and highest ratio of a round. Prints the load
average before and after: on a shared machine the figures mean little without it.

    bench/compare_bench.py [--rounds N] [--core C] [--filter REGEX] [--min-time S] BEFORE AFTER

BEFORE and AFTER are the two programs, for instance the codec bench of a worktree of an earlier commit
(built at a path of the same length, as the folder's name has been seen to move results) and of this one. Each
may carry arguments of its own, quoted as one: "build/bench/indicators_bench --indicator-isa=avx2" against the
same program without it compares one instruction set of the indicator lanes with the widest.
"""
import argparse
import csv
import io
import math
import shlex
import statistics
import subprocess
import tempfile

# Google Benchmark's time units, in nanoseconds.
NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run(program, core, pattern, min_time):
    """The CPU time of each benchmark in nanoseconds, and the unit the benchmark reports it in."""
    # The figures go to a file of their own: a program may print its own table on standard output, and
    # one that gives the library its own display reporter ignores --benchmark_format.
    with tempfile.NamedTemporaryFile(mode="r", suffix=".csv") as out:
        done = subprocess.run(["taskset", "-c", str(core), *shlex.split(program), "--benchmark_filter=" + pattern,
                               "--benchmark_min_time=" + str(min_time), "--benchmark_out=" + out.name,
                               "--benchmark_out_format=csv"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise SystemExit(f"{program} failed ({done.returncode}): {done.stderr.strip()}")
        text = out.read()
    rows = csv.DictReader(io.StringIO(text[text.index("name,"):]))
    return {row["name"]: (float(row["cpu_time"]) * NANOSECONDS[row["time_unit"]], row["time_unit"]) for row in rows}


def shown(nanoseconds, unit):
    """A time in `unit` with five significant digits, so that the rate beside two of them can be checked."""
    value = nanoseconds / NANOSECONDS[unit]
    decimals = max(0, 4 - math.floor(math.log10(value))) if value > 0 else 0
    return f"{value:.{decimals}f} {unit}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--core", type=int, default=5)
    parser.add_argument("--filter", default=".")
    parser.add_argument("--min-time", type=float, default=0.2)
    parser.add_argument("before")
    parser.add_argument("after")
    args = parser.parse_args()
    with open("/proc/loadavg") as f:
        print("load average before:", " ".join(f.read().split()[:3]))
    times = {args.before: {}, args.after: {}}
    units = {}
    for r in range(args.rounds):
        for program in ((args.before, args.after) if r % 2 == 0 else (args.after, args.before)):
            for name, (t, unit) in run(program, args.core, args.filter, args.min_time).items():
                times[program].setdefault(name, []).append(t)
                units.setdefault(name, unit)
    # Each time in the unit its benchmark reports (the first build's, should the two differ).
    print(f"{'benchmark':40s} {'before':>14s} {'after':>14s} {'rate':>6s}  lowest-highest of a round")
    for name, before in times[args.before].items():
        after = times[args.after][name]
        ratios = sorted(b / a for b, a in zip(before, after))
        b, a = statistics.median(before), statistics.median(after)
        print(f"{name:40s} {shown(b, units[name]):>14s} {shown(a, units[name]):>14s} {b / a:6.3f}  "
              f"{ratios[0]:.3f}-{ratios[-1]:.3f}")
    with open("/proc/loadavg") as f:
        print("load average after:", " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    main()
