#!/usr/bin/env python3
"""compare_bench.py against two stand-in benchmark programs whose figures are known: each time is printed in the
unit its benchmark reports, with digits enough that the rate beside it can be checked from the two columns."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

COMPARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare_bench.py")

# A program that writes Google Benchmark's CSV for the rows given as "name:cpu_time:unit" arguments.
STAND_IN = textwrap.dedent("""\
    import sys
    rows = [a for a in sys.argv[1:] if not a.startswith("--")]
    out = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--benchmark_out="))
    with open(out, "w") as f:
        f.write("name,iterations,real_time,cpu_time,time_unit\\n")
        for row in rows:
            name, cpu, unit = row.split(":")
            f.write(f"{name},100,{cpu},{cpu},{unit}\\n")
""")


class CompareBenchTest(unittest.TestCase):
    def compare(self, before_rows, after_rows):
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "stand_in.py")
            with open(program, "w") as f:
                f.write(STAND_IN)
            before = " ".join([sys.executable, program, *before_rows])
            after = " ".join([sys.executable, program, *after_rows])
            done = subprocess.run([sys.executable, COMPARE, "--rounds", "2", "--core", "0", before, after],
                                  capture_output=True, text=True, check=True)
        return {line.split()[0]: line.split()[1:] for line in done.stdout.splitlines() if line.startswith("BM_")}

    def test_each_time_is_shown_in_its_benchmarks_unit_with_the_digits_of_its_rate(self):
        rows = self.compare(["BM_Chart:0.223:ms", "BM_Decode:18.42:us", "BM_Scroll:1234.56:ns"],
                            ["BM_Chart:0.233:ms", "BM_Decode:9.21:us", "BM_Scroll:1234.56:ns"])
        self.assertEqual(rows["BM_Chart"][:5], ["0.22300", "ms", "0.23300", "ms", "0.957"])
        self.assertEqual(rows["BM_Decode"][:5], ["18.420", "us", "9.2100", "us", "2.000"])
        self.assertEqual(rows["BM_Scroll"][:5], ["1234.6", "ns", "1234.6", "ns", "1.000"])

    def test_a_benchmark_whose_unit_changed_between_the_builds_is_shown_in_the_first_ones(self):
        rows = self.compare(["BM_Chart:0.5:ms"], ["BM_Chart:250:us"])
        self.assertEqual(rows["BM_Chart"][:5], ["0.50000", "ms", "0.25000", "ms", "2.000"])


if __name__ == "__main__":
    unittest.main()
