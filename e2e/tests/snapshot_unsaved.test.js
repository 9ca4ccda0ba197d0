import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { programOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// A snapshot taken right after typing holds what the writer sees: restoring
// it later brings back those words, not an older text of the disk.

const START = '# Harbour\nThe ferry left at dawn.\n';

let program;
let dir;
const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = (pane) =>
  page('return window.__KESTRANE_PAGE__.editors.editor(arguments[0])?.view()?.state.doc.toString() ?? null;', pane);

describe('a snapshot of typing', () => {
  const shared = programOnProject(() => {
    const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-snapshot-typed-'));
    writeFileSync(join(dir, 'chapter.md'), START);
    return dir;
  });
  before(() => ({ program, dir } = shared));

  test('a snapshot taken with typing unsaved in a chapter open in two panes holds the typing', async () => {
    const chapter = join(dir, 'chapter.md');
    await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
    await page('window.__KESTRANE_PAGE__.tabs.ensureSplit();');
    await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-2", arguments[0]);', chapter);
    await waitFor('the chapter in pane 2', async () => (await paneText('pane-2')) === START);
    await program.focusEditorEnd('pane-2');
    desktopOf(program).typeText('Nobody waved.');
    await waitFor('the typing in both panes', async () =>
      [await paneText('pane-1'), await paneText('pane-2')].every((text) => text === `${START}Nobody waved.`),
    );
    assert.equal(readFileSync(chapter, 'utf8'), START);

    await program.session.chords([KEY.Control, KEY.Shift, '3']);
    await waitFor('the snapshot panel', () =>
      page("return document.querySelector('[data-testid=snapshot-name]') !== null;"),
    );
    await program.session.click('[data-testid=snapshot-name]');
    await program.session.typeText('Typed');
    await program.session.chords([KEY.Enter]);
    const meta = await waitFor('the snapshot row', () =>
      page("return document.querySelector('.snapshots .row .meta')?.textContent ?? null;"),
    );
    await keepScreenshot('snapshot-typed.png', program);
    // The chapter’s bytes with the typing: 34 + 13.
    assert.match(meta, / · 1 file · 47 B$/);
    assert.equal(readFileSync(chapter, 'utf8'), `${START}Nobody waved.`);
    assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter), false);
  });
});
