#!/usr/bin/env python3
"""Measures, on the emulated test rig, how the scores of good boards spread and what a faulty
part scores, so that the rule of learned per-pin thresholds can be chosen from figures.

The rig is the board emulator behind the multiplexer emulator (real processes), driven by
tarnix-scan. Every "board" is a rig file: the nominal parts, each resistor and capacitor drawn
uniformly within +-TOL of its value (seeded, one seed per board). Three good boards are learned
as references (--reference, then --reference --add twice), then further good boards and boards
with one part off by 30 % are tested against
  - the first board alone with the fixed board threshold, and
  - the three references with the learned thresholds (--learn-tolerance),
and the false fails (a good pin over its threshold) and misses (the faulty pin under it) are
counted. With --raw it prints the spreads and scores instead, for trying other rules offline.

    scripts/tolerance_study.py --build build [--tolerances 1,5,10] [--seeds 1,2,3] [--raw]
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

# module:channel, kind, value (ohms or farads; None for parts without one)
PARTS = [
    ("1:1", "resistor", 1000.0),
    ("1:2", "resistor", 4700.0),
    ("1:3", "capacitor", 1e-6),
    ("1:4", "diode", None),
    ("2:1", "resistor", 6800.0),
    ("2:2", "resistor", 470.0),
    ("2:3", "resistor", 10000.0),
    ("2:4", "capacitor", 1e-7),
    ("3:1", "diode", None),
    ("3:2", "resistor", 3300.0),
    ("3:3", "capacitor", 1.5e-6),
    ("3:4", "resistor", 100.0),
]
# 12 V, 2.5 mA range, 100 Hz: the mode in which this comparison sees most of a part's value.
SETTINGS = ('{"sampling_rate": 10000, "internal_resistance": 4750.0, "max_voltage": 12.0, '
            '"probe_signal_frequency": 100}')
FAULT = 0.30
# As in txcore/measurementmanager/pin_score.cpp.
LEARNED_TOLERANCE = (1.5, 0.02, 0.3)
GOOD_TEST_BOARDS = 4
BOARD_THRESHOLD = 0.15


def rig_text(values):
    lines = []
    for (channel, kind, _), value in zip(PARTS, values):
        lines.append(f"{channel} {kind}:{value:.6g}" if value is not None else f"{channel} {kind}")
    return "\n".join(lines) + "\n"


def board_values(seed, tolerance):
    draw = random.Random(seed)
    return [None if v is None else v * (1 + draw.uniform(-tolerance, tolerance))
            for (_, _, v) in PARTS]


class Rig:
    def __init__(self, build, folder, noise):
        self.noise = noise
        self.folder = folder
        self.bin = os.path.join(build, "bin")
        self.rig = os.path.join(folder, "rig.txt")
        self.state = os.path.join(folder, "mux.state")
        self.processes = []

    def start(self, values):
        self.set_board(values)
        mux_link = os.path.join(self.folder, "ttyMUX0")
        ivm_link = os.path.join(self.folder, "ttyIVM0")
        self.processes.append(subprocess.Popen(
            [os.path.join(self.bin, "txmux_emulator"), "--link", mux_link, "--chain", "A,A,A",
             "--state", self.state], stderr=subprocess.DEVNULL))
        self.processes.append(subprocess.Popen(
            [os.path.join(self.bin, "ivm_emulator"), "--link", ivm_link, "--rig", self.rig,
             "--mux-state", self.state, "--noise", str(self.noise)], stderr=subprocess.DEVNULL))
        for link in (mux_link, ivm_link):
            for _ in range(100):
                if os.path.exists(link):
                    break
                time.sleep(0.05)
        self.devices = ["--measurer", "com://" + ivm_link, "--mux", "com://" + mux_link]

    def set_board(self, values):
        with open(self.rig, "w") as f:
            f.write(rig_text(values))

    def stop(self):
        for p in self.processes:
            p.terminate()
            p.wait()

    def scan(self, *arguments, devices=True):
        command = [os.path.join(self.bin, "tarnix-scan"), *arguments]
        if devices:
            command += self.devices
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode not in (0, 1):
            sys.exit(f"tarnix-scan failed ({run.returncode}): {run.stderr}")
        return run.stdout


LINE = re.compile(r"^pin (\d+) \([0-9:]+\): score ([0-9.]+)")
LEARNED = re.compile(r"^pin (\d+) \([0-9:]+\): threshold [0-9.]+ from \d+ references "
                     r"\(spread ([0-9.]+)\)")


def scores(out):
    return {int(m.group(1)): float(m.group(2)) for m in map(LINE.match, out.splitlines()) if m}


def study(build, tolerance, seed, noise):
    folder = tempfile.mkdtemp(prefix="tx-tolerance-")
    rig = Rig(build, folder, noise)
    try:
        boards = [board_values(seed * 1000 + b, tolerance) for b in range(3 + GOOD_TEST_BOARDS)]
        rig.start(boards[0])
        plan_json = os.path.join(folder, "plan.json")
        with open(plan_json, "w") as f:
            pins = [{"x": float(i), "y": 0.0, "iv_curves": [],
                     "multiplexer_output": {"channel_number": int(c.split(":")[1]),
                                            "module_number": int(c.split(":")[0])}}
                    for i, (c, _, _) in enumerate(PARTS)]
            json.dump({"elements": [{"pins": pins}], "version": "1.1.2"}, f)
        settings = os.path.join(folder, "settings.json")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        single = os.path.join(folder, "single.uzf")
        multi = os.path.join(folder, "multi.uzf")
        rig.scan(plan_json, "--reference", "--settings", settings, "--output", single)
        shutil.copy(single, multi)
        for values in boards[1:3]:
            rig.set_board(values)
            rig.scan(multi, "--reference", "--add")
        learned = rig.scan(multi, "--learn-tolerance", devices=False)
        spread = {int(m.group(1)): float(m.group(2))
                  for m in map(LEARNED.match, learned.splitlines()) if m}
        scratch = os.path.join(folder, "scratch.uzf")

        def test(values):
            rig.set_board(values)
            one = scores(rig.scan(single, "--output", scratch, "--threshold", "1"))
            many = scores(rig.scan(multi, "--output", scratch, "--threshold", "1"))
            return one, many

        good = [test(values) for values in boards[3:]]
        faults = []
        for index, (_, _, value) in enumerate(PARTS):
            if value is None:
                continue
            for factor in (1 + FAULT, 1 - FAULT):
                values = list(boards[3])
                values[index] *= factor
                faults.append((index + 1, factor, test(values)))
        return spread, good, faults
    finally:
        rig.stop()
        shutil.rmtree(folder, ignore_errors=True)


def rule_threshold(spread, margin, lowest, highest):
    return min(max(spread * margin, lowest), highest)


def count(results, margin, lowest, highest):
    """[false fails, misses, misses that scored 0.000] of the single reference with the board
    threshold, then of the references with the learned thresholds. A miss at 0.000 is a fault
    within the comparison's noise tolerance: no threshold finds it."""
    single = [0, 0, 0]
    multi = [0, 0, 0]
    for spread, good, faults in results:
        threshold = {pin: rule_threshold(s, margin, lowest, highest) for pin, s in spread.items()}

        def verdicts(one, many, faulty_pin):
            for pin in one:
                over_one = one[pin] >= BOARD_THRESHOLD
                over_many = many[pin] >= threshold.get(pin, BOARD_THRESHOLD)
                if pin == faulty_pin:
                    single[1] += not over_one
                    single[2] += one[pin] == 0
                    multi[1] += not over_many
                    multi[2] += many[pin] == 0
                else:
                    single[0] += over_one
                    multi[0] += over_many

        for one, many in good:
            verdicts(one, many, None)
        for pin, _, (one, many) in faults:
            verdicts(one, many, pin)
    return single, multi


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--tolerances", default="1,5,10")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--noise", default="0.002", help="the board emulator's noise")
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--rule", default=",".join(map(str, LEARNED_TOLERANCE)),
                        help="MARGIN,LOWEST,HIGHEST of the learned thresholds to count with "
                        "(the ones tarnix-scan used are printed by it; give the same)")
    args = parser.parse_args()
    margin, lowest, highest = (float(x) for x in args.rule.split(","))
    seeds = [int(s) for s in args.seeds.split(",")]
    if not args.raw:
        pins = len(PARTS)
        faults = sum(2 for (_, _, v) in PARTS if v is not None)
        good_pins = len(seeds) * (GOOD_TEST_BOARDS * pins + faults * (pins - 1))
        print(f"{len(seeds)} seeds; per seed {GOOD_TEST_BOARDS} good boards and {faults} boards "
              f"with one part off by {FAULT:.0%}: {good_pins} good pins, "
              f"{len(seeds) * faults} faulty ones; learned: spread x {margin}, "
              f"within [{lowest}, {highest}]\n")
        print("| parts | one reference, threshold 0.15: false fails | misses (at 0.000) "
              "| three references, learned: false fails | misses (at 0.000) |")
        print("|---|---|---|---|---|")
    for tolerance in [float(t) / 100 for t in args.tolerances.split(",")]:
        results = [study(args.build, tolerance, seed, args.noise) for seed in seeds]
        if args.raw:
            print(json.dumps({"tolerance": tolerance, "results": results}))
            continue
        single, multi = count(results, margin, lowest, highest)
        print(f"| +-{tolerance:.0%} | {single[0]} | {single[1]} ({single[2]}) | {multi[0]} "
              f"| {multi[1]} ({multi[2]}) |")


if __name__ == "__main__":
    main()
