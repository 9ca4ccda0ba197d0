// The Pandoc processes the program under test runs, found by their command
// lines in /proc, for tests that stop or end them.

import { readFileSync, readdirSync } from 'node:fs';
import { dirname } from 'node:path';

/** Each running Pandoc's id and command line (arguments in order). */
function runningPandocs() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (argv[0].endsWith('pandoc')) found.push({ pid: Number(entry), argv });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** The Pandoc processes writing into the folder `out`: their ids and first argument (the private input). */
export function pandocsWritingInto(out) {
  return runningPandocs()
    .filter(({ argv }) => dirname(argv[argv.indexOf('-o') + 1] ?? '') === out)
    .map(({ pid, argv }) => ({ pid, input: argv[1] }));
}

/** The ids of the Pandoc processes converting a post (Markdown in, HTML out, no file). */
export function postConversions() {
  return runningPandocs()
    .filter(({ argv }) => argv.includes('html') && !argv.includes('-o'))
    .map(({ pid }) => pid);
}
