// The limit of open descriptors of a process under test, read and set with
// `prlimit`, for tests of a program short of descriptors.

import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';

/** The process's limit of open descriptors, as `prlimit` reads and sets it ("soft:hard"). */
export const descriptorLimit = (pid) =>
  execFileSync('prlimit', ['--pid', String(pid), '--nofile', '--raw', '--noheadings', '--output', 'SOFT,HARD'])
    .toString()
    .trim()
    .split(/\s+/)
    .join(':');

export const setDescriptorLimit = (pid, limit) => execFileSync('prlimit', ['--pid', String(pid), `--nofile=${limit}`]);

/** A soft limit that leaves the process `spare` descriptors beyond those it has open. */
export function scarceLimit(pid, spare) {
  const open = new Set(readdirSync(`/proc/${pid}/fd`).map(Number));
  let limit = 0;
  for (let free = 0; ; limit++) {
    if (open.has(limit)) continue;
    if (free++ === spare) break;
  }
  return limit;
}
