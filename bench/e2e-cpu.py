#!/usr/bin/env python3
"""CPU time of a command's process tree, by kind of process and by test file.

    python3 bench/e2e-cpu.py [--interval 0.5] [--out FILE.tsv] -- COMMAND...

Runs COMMAND and samples /proc every interval: every process descended from
it (a process that outlives its parent keeps the test file it was charged to)
is charged its user+sys time, as last seen, to its name and to the test file
(`tests/NAME.test.js` on the command line of a node process among its
ancestors) it descends from. At the end it prints the CPU time by process
name and by test file; --out writes one line per process (file, name, pid,
seconds). A process that ends between two samples loses at most one
interval; one that starts and ends between them is not seen. Run the sampler
on other cores than the command, e.g.

    cd e2e && taskset -c 6,7 python3 ../bench/e2e-cpu.py -- taskset -c 2,3 env ... node --test tests/
"""
import argparse
import os
import re
import subprocess
import sys
import time

TICK = os.sysconf('SC_CLK_TCK')
TEST_FILE = re.compile(rb'tests/([\w.-]+)\.test\.js')


def read_stat(pid):
    with open(f'/proc/{pid}/stat', 'rb') as f:
        data = f.read()
    close = data.rindex(b')')
    name = data[data.index(b'(') + 1:close].decode('utf-8', 'replace')
    fields = data[close + 2:].split()
    # fields[0] is the state (field 3): ppid is field 4, utime 14, stime 15, starttime 22
    return name, int(fields[1]), int(fields[11]) + int(fields[12]), int(fields[19])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--interval', type=float, default=0.5)
    parser.add_argument('--out')
    parser.add_argument('command', nargs='+')
    args = parser.parse_args()

    start = time.time()
    child = subprocess.Popen(args.command)
    root = child.pid
    # (pid, starttime) -> [name, file, cpu ticks]
    seen = {}

    def sample():
        stats = {}
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                stats[int(entry)] = read_stat(entry)
            except (OSError, ValueError, IndexError):
                pass
        for pid, (name, ppid, ticks, started) in stats.items():
            key = (pid, started)
            if key in seen:
                seen[key][2] = ticks
                continue
            if pid == root:
                seen[key] = [name, '(runner)', ticks]
                continue
            # New process: is it ours? Walk up to the root, noting the
            # innermost test file on the way. A process id is known as ours
            # only with the start time it had: ids are reused.
            chain = []
            walk = pid
            ours = False
            test_file = None
            for _ in range(64):
                if walk == root:
                    ours = True
                    break
                if walk not in stats or walk <= 1:
                    break
                known = (walk, stats[walk][3])
                if known in seen:
                    ours = True
                    test_file = seen[known][1]
                    break
                chain.append(walk)
                walk = stats[walk][1]
            if not ours:
                continue
            inner = None
            for p in chain:
                if stats[p][0] in ('node', 'MainThread'):
                    try:
                        with open(f'/proc/{p}/cmdline', 'rb') as f:
                            m = TEST_FILE.search(f.read())
                        if m:
                            inner = m.group(1).decode()
                            break
                    except OSError:
                        pass
            test_file = inner or test_file or '(runner)'
            # Charge the whole chain (the new process and any new ancestors).
            for p in reversed(chain):
                k = (p, stats[p][3])
                if k not in seen:
                    seen[k] = [stats[p][0], test_file, stats[p][2]]

    while child.poll() is None:
        sample()
        time.sleep(args.interval)
    sample()
    wall = time.time() - start

    by_name = {}
    by_file = {}
    for (pid, _), (name, test_file, ticks) in seen.items():
        by_name[name] = by_name.get(name, 0) + ticks
        by_file[test_file] = by_file.get(test_file, 0) + ticks
    total = sum(by_name.values())
    out = sys.stderr
    print(f'\n== CPU time of the run: {total / TICK:.1f} s in {wall:.0f} s of wall time, {len(seen)} processes', file=out)
    print('by process name (s):', file=out)
    for name, ticks in sorted(by_name.items(), key=lambda kv: -kv[1]):
        print(f'  {ticks / TICK:9.1f}  {name}', file=out)
    print('by test file (s):', file=out)
    for name, ticks in sorted(by_file.items(), key=lambda kv: -kv[1]):
        print(f'  {ticks / TICK:9.1f}  {name}', file=out)
    if args.out:
        with open(args.out, 'w') as f:
            f.write('file\tname\tpid\tseconds\n')
            for (pid, _), (name, test_file, ticks) in sorted(seen.items(), key=lambda kv: (kv[1][1], kv[1][0])):
                f.write(f'{test_file}\t{name}\t{pid}\t{ticks / TICK:.2f}\n')
    sys.exit(child.returncode)


if __name__ == '__main__':
    main()
