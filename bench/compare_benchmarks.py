#!/usr/bin/env python3
"""Runs two builds of one Google Benchmark program side by side and prints old/new ratios.

    bench/compare_benchmarks.py OLD_BINARY NEW_BINARY [--rounds 3] [--filter REGEX]

The two binaries run alternately (old, new, new, old, ...) so that whatever else the machine does
falls on both alike; each benchmark's figure is the median CPU time over the rounds. A ratio above
1 means the new build is faster.
"""
import argparse
import json
import statistics
import subprocess
import sys


def run(binary, pattern):
    args = [binary, '--benchmark_format=json']
    if pattern:
        args.append(f'--benchmark_filter={pattern}')
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return {b['name']: b['cpu_time'] for b in json.loads(out)['benchmarks'] if b.get('run_type') != 'aggregate'}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('old')
    parser.add_argument('new')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--filter', default='')
    a = parser.parse_args()
    times = {'old': {}, 'new': {}}
    for r in range(a.rounds):
        order = ('old', 'new') if r % 2 == 0 else ('new', 'old')
        for which in order:
            for name, t in run(getattr(a, which), a.filter).items():
                times[which].setdefault(name, []).append(t)
    width = max(len(n) for n in times['old'])
    print(f'{"benchmark":<{width}}  {"old":>10}  {"new":>10}  old/new')
    ratios = []
    for name in times['old']:
        if name not in times['new']:
            continue
        old, new = statistics.median(times['old'][name]), statistics.median(times['new'][name])
        ratios.append(old / new)
        print(f'{name:<{width}}  {old:10.1f}  {new:10.1f}  {old / new:7.2f}')
    if ratios:
        print(f'{"geometric mean":<{width}}  {"":>10}  {"":>10}  {statistics.geometric_mean(ratios):7.2f}')


if __name__ == '__main__':
    sys.exit(main())
