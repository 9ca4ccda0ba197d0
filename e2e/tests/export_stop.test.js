import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { pandocsWritingInto } from '../lib/pandocs.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A chapter whose footnote cites itself sends the installed Pandoc into a
// loop that would last until the export's limit (half an hour). The writer
// stops it from the dialog with Escape (the focus is on Stop while it runs):
// Pandoc is ended, its private input goes, the book already in the output
// folder stays as it was, and the dialog says so; the next export, without
// that chapter, works. Closing the window while such an export runs ends
// Pandoc with the program, which does not wait for it.

const home = makeHome();
const root = realpathSync(home);
const book = join(root, 'book');
const out = join(root, 'out');
const LAST = '<p>the last export</p>\n';
let program;
let desktop;

const page = (script, ...args) => program.session.execute(script, ...args);

before(async () => {
  mkdirSync(book);
  mkdirSync(out);
  writeFileSync(join(book, '01.md'), '# One\n\nFog over the harbour.\n');
  writeFileSync(join(book, '02.md'), '# Two\n\nText[^1].\n\n[^1]: See [^1].\n');
  writeFileSync(join(out, 'book.html'), LAST);
  program = await startOnProject(book, { home });
  desktop = desktopOf(program);
});

after(async () => {
  const left = program ? pandocsWritingInto(out, program.programPids()) : [];
  await program?.stop();
  for (const { pid } of left) process.kill(pid, 'SIGKILL');
  rmSync(home, { recursive: true, force: true });
});

async function openExportDialog() {
  await page('window.__KESTRANE_PAGE__.stores.exportRequest.open = true;');
  await waitFor('the export dialog with its files', () =>
    page(
      "return document.querySelector('[data-pandoc-status]')?.dataset.pandocStatus === 'found' && document.querySelectorAll('[data-export-file]').length === 2;",
    ),
  );
  await page(
    `for (const [field, value] of [['[data-export-folder]', arguments[0]], ['[data-export-name]', 'book']]) {
       const input = document.querySelector(field);
       input.value = value; input.dispatchEvent(new Event('input', { bubbles: true }));
     }`,
    out,
  );
}

/** Starts the export and waits for its Pandoc. */
async function startLoopingExport() {
  await program.session.click('[data-export-submit]');
  return waitFor('Pandoc to run', () => pandocsWritingInto(out, program.programPids())[0], { timeoutMs: 60_000 });
}

test('Escape stops a runaway export: Pandoc ends, the old book stays, and the next export works', async () => {
  await openExportDialog();
  const pandoc = await startLoopingExport();
  await waitFor('the dialog running', () => page("return document.querySelector('[data-export-running]') !== null;"));
  // The form is disabled while Pandoc runs; the focus is on Stop.
  assert.equal(
    await page('return document.activeElement?.matches("[data-export-cancel]") && !document.activeElement.disabled;'),
    true,
  );
  assert.equal(await page("return document.querySelector('[data-export-cancel]').textContent.trim();"), 'Stop');
  // The focus shows, though the writer clicked rather than pressed a key.
  assert.notEqual(await page('return getComputedStyle(document.activeElement).outlineStyle;'), 'none');
  await keepScreenshot('export-running-stop.png', program);
  desktop.pressKeys('Escape');
  await waitFor('the stopped message', () =>
    page("return document.querySelector('[data-export-stopped]')?.textContent.includes('Export stopped') ?? false;"),
  );
  await keepScreenshot('export-stopped.png', program);
  await waitFor('Pandoc to be gone', () => !existsSync(`/proc/${pandoc.pid}`));
  assert.equal(existsSync(dirname(pandoc.input)), false, 'the private input folder is left behind');
  assert.equal(readFileSync(join(out, 'book.html'), 'utf8'), LAST);
  assert.deepEqual(readdirSync(out), ['book.html']);
  // No error, and the dialog is still open, ready for another export.
  assert.equal(await page("return document.querySelector('[data-export-error]') === null;"), true);
  assert.equal(await page("return document.querySelector('[data-export-cancel]').textContent.trim();"), 'Cancel');

  await program.session.click('[data-export-file="02.md"]');
  await program.session.click('[data-export-submit]');
  await waitFor(
    'the next export to finish',
    () => page("return document.querySelector('[data-export-done]') !== null;"),
    {
      timeoutMs: 90_000,
    },
  );
  assert.match(readFileSync(join(out, 'book.html'), 'utf8'), /Fog over the harbour/);
  await program.session.click('[data-export-again]');
  await program.session.click('[data-export-file="02.md"]');
  await page("document.querySelector('[data-export-cancel]').click();");
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
});

test('closing the window while Pandoc runs ends Pandoc with the program', async () => {
  writeFileSync(join(out, 'book.html'), LAST);
  await openExportDialog();
  // The last export left the looping chapter out; it goes in again.
  await page('const box = document.querySelector(\'[data-export-file="02.md"]\'); if (!box.checked) box.click();');
  await waitFor('both chapters ticked', () =>
    page("return [...document.querySelectorAll('[data-export-file]')].every((box) => box.checked);"),
  );
  const pandoc = await startLoopingExport();
  await program.closeWindow();
  await waitFor('Pandoc to be gone', () => !existsSync(`/proc/${pandoc.pid}`));
  assert.equal(existsSync(dirname(pandoc.input)), false, 'the private input folder is left behind');
  assert.equal(readFileSync(join(out, 'book.html'), 'utf8'), LAST);
});
