// Writes a static copy of Kestrane's settled working layout (the start-up
// benchmark's project of 200 chapters, its first chapter open): the page's
// markup as drawn, every style rule inlined, no script. bench/bare_window
// shows it (BENCH_PAGE_COPY in bench/startup.mjs), which tells what drawing
// that screen costs in a bare web view, apart from the page's own code.
//   node bench/page_copy.mjs [out.html]      (default build-bench/page-copy.html)
// Drives the test build through the end-to-end harness (KESTRANE_BINARY as
// there; build it with scripts/build build-test -DKESTRANE_TEST_BUILD=ON).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startProgram } from '../e2e/lib/program.js';
import { waitFor } from '../e2e/lib/wait.js';
import { makeProject } from './startup_project.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'build-bench/page-copy.html'));
const home = mkdtempSync(join(tmpdir(), 'kestrane-page-copy-'));
const { project, chapter } = makeProject(home);
const program = await startProgram({ args: [project, chapter] });
try {
  await program.waitForPage();
  await waitFor('the chapter in the editor', () => program.session.execute("return document.querySelector('.cm-line') !== null;"), {
    timeoutMs: 30_000,
  });
  // The word count and the status bar follow the editor a moment later.
  await waitFor('the word count', () => program.session.execute("return /\\d+ words/.test(document.body.textContent);"));
  // The settled screen's caret has stopped blinking (the editor rests it a few seconds after the last activity).
  await waitFor(
    'the caret at rest',
    () => program.session.execute("return document.querySelector('.cm-cursorLayer')?.style.animationName === 'none';"),
    { timeoutMs: 30_000 },
  );
  const html = await program.session.execute(`
    const rules = [];
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) if (!rule.cssText.startsWith('@font-face')) rules.push(rule.cssText);
    }
    const copy = document.documentElement.cloneNode(true);
    for (const element of copy.querySelectorAll('script, link, style')) element.remove();
    const style = document.createElement('style');
    style.textContent = rules.join('\\n');
    copy.querySelector('head').append(style);
    return '<!doctype html>' + copy.outerHTML;`);
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, html);
  console.log(`${out}: ${html.length} characters`);
} finally {
  await program.stop();
  rmSync(home, { recursive: true, force: true });
}
