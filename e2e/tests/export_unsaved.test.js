import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { fillField, openExportDialog } from '../lib/exportDialog.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// An export started right after typing: the book holds what the writer sees.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const out = join(realpathSync(home), 'Exports');
const chapter = join(novel, '1 Start.md');

let program;
let desktop;
const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');

const openDialog = () => openExportDialog(desktop, page);
const fill = (selector, text) => fillField(page, selector, text);

before(async () => {
  mkdirSync(novel, { recursive: true });
  mkdirSync(out);
  writeFileSync(chapter, '# The Ferry\n\nIt left at dawn.\n');
  writeFileSync(join(novel, '2 River.md'), '# The River\n\nThe water was deep.\n');
  program = await startOnProject(novel, { home, open: chapter });
  desktop = desktopOf(program);
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('an export started right after typing holds the typed words', async () => {
  await waitFor('the chapter in the editor', async () => (await paneText())?.includes('dawn') === true);
  await program.focusEditorEnd('pane-1');
  desktop.typeText('Nobody waved.');
  await waitFor('the typing', async () => (await paneText())?.endsWith('Nobody waved.') === true);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter), true);
  await openDialog();
  await fill('[data-export-folder]', out);
  await fill('[data-export-name]', 'Book');
  await program.session.click('[data-export-submit]');
  await waitFor(
    'the export to finish',
    () => page("return document.querySelector('[data-export-done], [data-export-error]')?.textContent ?? null;"),
    { timeoutMs: 60_000 },
  );
  await keepScreenshot('export-unsaved-done.png', program);
  assert.equal(
    await page("return document.querySelector('[data-export-done]')?.textContent ?? null;"),
    `Exported to ${join(out, 'Book.html')}`,
  );
  const html = readFileSync(join(out, 'Book.html'), 'utf8');
  assert.match(html, /It left at dawn\.\s+Nobody waved\./);
  assert.match(html, /The water was deep\./);
  // The typing went to the chapter first, through its save: the tab is saved.
  assert.equal(readFileSync(chapter, 'utf8'), '# The Ferry\n\nIt left at dawn.\nNobody waved.');
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter), false);
});
