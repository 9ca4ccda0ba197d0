import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { descriptorLimit, scarceLimit, setDescriptorLimit } from '../lib/descriptors.js';
import { pandocsWritingInto } from '../lib/pandocs.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The program while an export runs and while descriptors run short: a
// second launch still hands its file to the window, Stop still ends Pandoc,
// and short of descriptors the export dialog says why Pandoc could not be
// looked for rather than that it is not installed.

const home = makeHome();
const root = realpathSync(home);
const book = join(root, 'book');
const out = join(root, 'out');
const LAST = '<p>the last export</p>\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);

before(async () => {
  mkdirSync(book);
  mkdirSync(out);
  writeFileSync(join(book, '01.md'), '# One\n\nFog over the harbour.\n');
  // A footnote that cites itself sends the installed Pandoc into a loop.
  writeFileSync(join(book, '02.md'), '# Two\n\nText[^1].\n\n[^1]: See [^1].\n');
  writeFileSync(join(root, 'letter.md'), '# A letter\n\nDear editor.\n');
  writeFileSync(join(out, 'book.html'), LAST);
  program = await startOnProject(book, { home, env: { KESTRANE_TEST_SINGLE_INSTANCE: '1' } });
});

after(async () => {
  const left = program ? pandocsWritingInto(out, program.programPids()) : [];
  await program?.stop();
  for (const { pid } of left) process.kill(pid, 'SIGKILL');
  rmSync(home, { recursive: true, force: true });
});

async function openExportDialog() {
  await page('window.__KESTRANE_PAGE__.stores.exportRequest.open = true;');
  await waitFor('the export dialog', () => page("return document.querySelector('[data-pandoc-status]') !== null;"));
}

async function closeExportDialog() {
  await page("document.querySelector('[data-export-cancel]').click();");
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
}

test('a second launch while an export runs opens its file, and Stop still ends Pandoc', async () => {
  await openExportDialog();
  await waitFor('Pandoc found and both chapters listed', () =>
    page(
      "return document.querySelector('[data-pandoc-status]').dataset.pandocStatus === 'found' && document.querySelectorAll('[data-export-file]').length === 2;",
    ),
  );
  await page(
    `for (const [field, value] of [['[data-export-folder]', arguments[0]], ['[data-export-name]', 'book']]) {
       const input = document.querySelector(field);
       input.value = value; input.dispatchEvent(new Event('input', { bubbles: true }));
     }`,
    out,
  );
  await program.session.click('[data-export-submit]');
  const pandoc = await waitFor('Pandoc to run', () => pandocsWritingInto(out, program.programPids())[0], {
    timeoutMs: 60_000,
  });

  // A file outside the project opens in a window of its own.
  const main = await program.session.command('GET', '/window');
  const launch = await program.launchAgain(['letter.md'], { cwd: root });
  assert.equal(launch.code, 0, launch.stderr);
  const letterWindow = await waitFor(
    'a window for the letter',
    async () => (await program.session.command('GET', '/window/handles')).find((handle) => handle !== main),
    { timeoutMs: 30_000 },
  );
  await program.session.command('POST', '/window', { handle: letterWindow });
  await program.waitForPage();
  await waitFor('the letter in its tab', () =>
    page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
      (path) => path === join(root, 'letter.md'),
    ),
  );
  await program.session.command('POST', '/window', { handle: main });
  assert.ok(existsSync(`/proc/${pandoc.pid}`), 'the export went on meanwhile');

  await openExportDialog();
  await waitFor('the dialog running', () => page("return document.querySelector('[data-export-running]') !== null;"));
  await page("document.querySelector('[data-export-cancel]').click();");
  await waitFor('the stopped message', () => page("return document.querySelector('[data-export-stopped]') !== null;"));
  await waitFor('Pandoc to be gone', () => !existsSync(`/proc/${pandoc.pid}`));
  assert.equal(readFileSync(join(out, 'book.html'), 'utf8'), LAST);
  assert.deepEqual(readdirSync(out), ['book.html']);
  await closeExportDialog();
});

test('short of descriptors the export dialog says why Pandoc could not be looked for', async () => {
  const [pid] = program.programPids();
  const limit = descriptorLimit(pid);
  let status;
  setDescriptorLimit(pid, `${scarceLimit(pid, 2)}:${limit.split(':')[1]}`);
  try {
    await openExportDialog();
    status = await waitFor('the Pandoc status', () =>
      page(
        "const p = document.querySelector('[data-pandoc-status]'); return p.dataset.pandocStatus === 'checking' ? null : p.textContent.trim();",
      ),
    );
    await keepScreenshot('export-pandoc-unchecked.png', program);
  } finally {
    setDescriptorLimit(pid, limit);
  }
  assert.match(status, /^Pandoc could not be looked for:\s*IO error: Too many open files \(os error 24\)$/);
  await closeExportDialog();
  await openExportDialog();
  await waitFor('Pandoc found again', () =>
    page("return document.querySelector('[data-pandoc-status]').dataset.pandocStatus === 'found';"),
  );
  await closeExportDialog();
});
