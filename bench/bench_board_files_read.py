#!/usr/bin/env python3
"""Reads a .uzf board archive the way a Python tool would (zipfile, then json.loads of the
first .json member) and prints the mean seconds per read, wall-clock (perf_counter) and CPU
(process_time). The interpreter's start-up is not counted: only the reads.

Usage: bench_board_files_read.py ARCHIVE [REPEATS]"""
import json
import sys
import time
import zipfile

path = sys.argv[1]
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 1
wall = 0.0
cpu = 0.0
for _ in range(repeats):
    start_wall = time.perf_counter()
    start_cpu = time.process_time()
    with zipfile.ZipFile(path) as archive:
        name = next(n for n in archive.namelist() if n.endswith(".json"))
        document = json.loads(archive.read(name))
    cpu += time.process_time() - start_cpu
    wall += time.perf_counter() - start_wall
    assert document["elements"]
print(f"{wall / repeats:.9f} {cpu / repeats:.9f}")
