// Project search as the writer sees it: the real program (test build) under
// Xvfb through WebDriver opens the start-up benchmark's project of 200
// chapters, opens the search panel and times each query from the moment it
// is typed to the first frame painted with its rows (the panel's typing
// pause, the back end's search, the answer through the bridge and the rows
// drawn). Queries take turns so that no two searches in a row are alike.
// Run from the repository root:
//   node bench/search_page.mjs    (KESTRANE_BINARY names another build; BENCH_ROUNDS, default 15)
// The program's environment is the runner's: JSC_* options reach its web process.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startProgram } from '../e2e/lib/program.js';
import { waitFor } from '../e2e/lib/wait.js';
import { makeProject } from './startup_project.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 15);
const QUERIES = ['lighthouse keeper', 'ships that passed', 'nobody read'];

const home = mkdtempSync(join(tmpdir(), 'kestrane-bench-search-'));
const { project } = makeProject(home);
const program = await startProgram({ home, args: [project] });
try {
  await program.waitForPage();
  await waitFor('the project', () =>
    program.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', project),
  );
  const times = Object.fromEntries(QUERIES.map((query) => [query, []]));
  let rows = 0;
  for (let round = 0; round <= ROUNDS; round++) {
    for (const query of QUERIES) {
      const result = await program.session.executeAsync(
        `const [query, done] = arguments;
         const search = window.__KESTRANE_PAGE__.stores.projectSearch;
         search.open();
         search.setQuery('');
         const afterPaint = (then) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = then; c.port2.postMessage(null); });
         requestAnimationFrame(() => {
           const start = performance.now();
           search.setQuery(query);
           const check = () => {
             const drawn = document.querySelectorAll('.search .results .row').length;
             if (!search.searching && search.results.length > 0 && drawn > 0) afterPaint(() => done({ ms: performance.now() - start, rows: drawn }));
             else requestAnimationFrame(check);
           };
           check();
         });`,
        query,
      );
      rows = result.rows;
      // The first round only warms the caches.
      if (round > 0) times[query].push(result.ms);
    }
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  for (const [query, values] of Object.entries(times)) {
    const sorted = [...values].sort((a, b) => a - b);
    console.log(
      `"${query}": ${sorted[0].toFixed(0)} / ${median(values).toFixed(0)} / ${sorted.at(-1).toFixed(0)} ms (min / median / max of ${values.length}), ${rows} rows drawn`,
    );
  }
} finally {
  await program.stop();
  rmSync(home, { recursive: true, force: true });
}
