#!/usr/bin/env python3
"""Runs the kit's linkres.py with its phase timers on processor time instead of the wall clock,
for a figure comparable with orvane_links_bench's processor time on a shared machine.

usage: linkres_cpu.py LINKRES_PY PATHS LINKS
"""
import runpy, sys, time

time.perf_counter = time.process_time
script = sys.argv[1]
sys.argv = [script] + sys.argv[2:]
runpy.run_path(script, run_name="__main__")
