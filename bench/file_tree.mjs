// The project tree on a large project: 10,000 files in 1,000 folders, one of
// them holding 2,008 files. Starts the test build (automation) under Xvfb
// through the end-to-end harness, opens the project and times, in the page,
// each step to the animation frame after its rows are drawn; reads the
// proportional set size of the program's processes before and after.
//
//   node bench/file_tree.mjs            (KESTRANE_BINARY, BENCH_RUNS=3)

import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

import { startProgram } from '../e2e/lib/program.js';

const runs = Number(process.env.BENCH_RUNS ?? 3);

function makeSmallProject() {
  const root = mkdtempSync(join(tmpdir(), 'kestrane-bench-small-'));
  writeFileSync(join(root, 'chapter.md'), '# Chapter\n');
  return root;
}

function makeProject() {
  const root = mkdtempSync(join(tmpdir(), 'kestrane-bench-tree-'));
  for (let part = 1; part <= 999; part++) {
    const folder = join(root, `Part ${part}`);
    mkdirSync(folder);
    for (let chapter = 1; chapter <= 8; chapter++) writeFileSync(join(folder, `第${chapter}章.md`), `# Chapter ${chapter}\n`);
  }
  mkdirSync(join(root, 'big'));
  for (let n = 1; n <= 2008; n++) writeFileSync(join(root, 'big', `note ${n}.md`), 'x\n');
  return root;
}

// PSS of the program and its web and network processes, found by the run's marker.
function programPss(marker) {
  let kib = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'latin1').includes(`KESTRANE_E2E_RUN=${marker}\0`)) continue;
      const exe = basename(readlinkSync(`/proc/${entry}/exe`));
      if (!/^(kestrane|WebKitWebProcess|WebKitNetworkProcess)/.test(exe)) continue;
      kib += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${entry}/smaps_rollup`, 'utf8'))[1]);
    } catch {
      // gone, or not readable
    }
  }
  return kib / 1024;
}

// Runs `action` (page script source) and resolves with the milliseconds until
// the frame after `done` (page expression) holds.
function timed(program, action, done) {
  const script = `const finish = arguments[arguments.length - 1];
     const page = window.__KESTRANE_PAGE__;
     const start = performance.now();
     (async () => { ${action} })();
     const check = () => (${done}) ? requestAnimationFrame(() => finish(performance.now() - start)) : requestAnimationFrame(check);
     requestAnimationFrame(check);`;
  return program.session.command('POST', '/execute/async', { script, args: [] }, 600_000);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const project = makeProject();
const small = makeSmallProject();
const results = { open: [], big: [], expandAll: [], scrollEnd: [], drawn: [], rows: [], pssBefore: [], pssOpen: [], pssAfter: [] };
try {
  for (let run = 0; run < runs; run++) {
    const program = await startProgram();
    try {
      await program.waitForPage();
      await program.session.command('POST', '/timeouts', { script: 600_000 });
      // The working layout on a project of one file first, so the memory
      // figures that follow are the large tree's own.
      await timed(program, `page.project.setProject(${JSON.stringify(small)}, null, null);`, "document.querySelectorAll('[role=treeitem]').length > 0");
      await new Promise((resolve) => setTimeout(resolve, 1000));
      results.pssBefore.push(programPss(program.marker));
      results.open.push(
        await timed(program, `page.project.setProject(${JSON.stringify(project)}, null, null);`, "document.querySelectorAll('[role=treeitem]').length > 0"),
      );
      await new Promise((resolve) => setTimeout(resolve, 1000));
      results.pssOpen.push(programPss(program.marker));
      const big = join(project, 'big');
      results.big.push(
        await timed(program, `await page.tree.expandFolder(${JSON.stringify(big)}); window.__bigOpen = true;`, 'window.__bigOpen === true'),
      );
      results.expandAll.push(
        await timed(program, `await page.tree.expandFolderRecursive(${JSON.stringify(project)}); window.__expanded = true;`, 'window.__expanded === true'),
      );
      results.rows.push(await program.session.execute('return window.__KESTRANE_PAGE__.tree.rows.length;'));
      results.scrollEnd.push(
        await timed(
          program,
          "const list = document.querySelector('.sidebar-tree .list'); list.scrollTop = list.scrollHeight; list.dispatchEvent(new Event('scroll'));",
          `document.querySelector('[role=treeitem][data-index="' + (page.tree.rows.length - 1) + '"]')`,
        ),
      );
      results.drawn.push(await program.session.execute("return document.querySelectorAll('[role=treeitem]').length;"));
      await new Promise((resolve) => setTimeout(resolve, 1000));
      results.pssAfter.push(programPss(program.marker));
    } finally {
      await program.stop();
    }
  }
} finally {
  rmSync(project, { recursive: true, force: true });
  rmSync(small, { recursive: true, force: true });
}

const ms = (values) => `${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`;
console.log(`runs: ${runs}`);
console.log(`open the project to its painted root (1,000 folders): ${ms(results.open)}`);
console.log(`expand a folder of 2,008 files to painted: ${ms(results.big)}`);
console.log(`expand all (1,000 listings, ${results.rows[0]} rows) to painted: ${ms(results.expandAll)}`);
console.log(`scroll to the last row to painted: ${ms(results.scrollEnd)}`);
console.log(`rows drawn at the end: ${results.drawn.join(', ')}`);
console.log(
  `PSS with a project of one file: ${median(results.pssBefore).toFixed(0)} MiB; with the root listed: ${median(results.pssOpen).toFixed(0)} MiB; after expanding all: ${median(results.pssAfter).toFixed(0)} MiB`,
);
