// The Pandoc processes the program under test runs, found by their command
// lines in /proc, for tests that stop or end them.

import { readFileSync, readdirSync } from 'node:fs';
import { basename, dirname } from 'node:path';

/** Each running Pandoc's id, its parent's and its command line (arguments in order). */
function runningPandocs() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (!argv[0].endsWith('pandoc')) continue;
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      found.push({ pid: Number(entry), parent, argv });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/**
 * The Pandoc processes of an export into the folder `out`: their ids and first
 * argument (the private input). An export runs Pandoc twice: the first run, a
 * child of the program (`parents`), reads the book into the export's private
 * folder; the second writes into `out`.
 */
export function pandocsWritingInto(out, parents = []) {
  const own = new Set(parents);
  return runningPandocs()
    .filter(({ parent, argv }) => {
      const into = argv[argv.indexOf('-o') + 1] ?? '';
      return dirname(into) === out || (own.has(parent) && basename(into) === 'first' && argv.includes('json'));
    })
    .map(({ pid, argv }) => ({ pid, input: argv[1] }));
}

/**
 * The ids of the Pandoc processes that the processes `parents` (the program
 * under test) run to convert a post (Markdown in, HTML out, no file); not
 * those of anything else running beside the test, such as the C++ suites.
 */
export function postConversions(parents) {
  const own = new Set(parents);
  return runningPandocs()
    .filter(({ parent, argv }) => own.has(parent) && argv.includes('html') && !argv.includes('-o'))
    .map(({ pid }) => pid);
}
