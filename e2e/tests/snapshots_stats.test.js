import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { programOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// The snapshot and statistics panels of the real program: a snapshot taken,
// a chapter changed and deleted, the snapshot restored under an open tab;
// a minute of writing (on a page clock moved on) in today's figures,
// another window's writing in the status bar's, and the status bar's figure
// read again once the statistics that could not be read are put right.

const page = (program, script, ...args) => program.session.execute(script, ...args);

const OLD_CHAPTER = '# Harbour\nThe ferry left at dawn.\n';

function makeProject() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-snapshots-'));
  writeFileSync(join(dir, 'chapter.md'), OLD_CHAPTER);
  mkdirSync(join(dir, 'notes'));
  writeFileSync(join(dir, 'notes', 'ideas.md'), 'storm, lighthouse\n');
  return dir;
}

const tabText = (program, path) =>
  page(
    program,
    'const tabs = window.__KESTRANE_PAGE__.tabs; const tab = tabs.findByPath(arguments[0]); return tab ? (tabs.getView(tab.id)?.text() ?? tab.content) : null;',
    path,
  );

describe('snapshots and writing statistics', () => {
  const shared = programOnProject(makeProject);
  let program;
  let dir;
  before(() => ({ program, dir } = shared));

  test('a restored snapshot brings back the old bytes, in the file and in its open clean tab', async () => {
    const chapter = join(dir, 'chapter.md');
    const ideas = join(dir, 'notes', 'ideas.md');
    await program.session.click(`[data-path="${chapter}"]`);
    await waitFor('the chapter in the editor', async () => (await tabText(program, chapter)) === OLD_CHAPTER);

    await program.session.chords([KEY.Control, KEY.Shift, '3']);
    await waitFor('the snapshot panel', () =>
      page(program, "return document.querySelector('[data-testid=snapshot-name]') !== null;"),
    );
    await program.session.click('[data-testid=snapshot-name]');
    await program.session.typeText('  First draft  ');
    await program.session.chords([KEY.Enter]);
    const row = await waitFor('the snapshot row', () =>
      page(
        program,
        "const row = document.querySelector('.snapshots .row'); return row ? [row.querySelector('.name').textContent, row.querySelector('.meta').textContent] : null;",
      ),
    );
    assert.equal(row[0], 'First draft');
    assert.match(row[1], / · 2 files · 52 B$/);
    assert.equal(await page(program, "return document.querySelector('[data-testid=snapshot-name]').value;"), '');

    writeFileSync(chapter, '# Harbour\nEverything changed.\n');
    rmSync(ideas);
    await waitFor(
      'the clean tab to follow the outside change',
      async () => (await tabText(program, chapter)) === '# Harbour\nEverything changed.\n',
    );

    await program.session.click('.snapshots .row button.restore');
    await waitFor('the question', () =>
      page(
        program,
        "return document.querySelector('.snapshots .confirm')?.textContent === 'Restore will overwrite current files. Continue?';",
      ),
    );
    await keepScreenshot('snapshot-panel.png', program);
    await program.session.click('.snapshots .row button.danger');
    await waitFor(
      'the old bytes on disk',
      () =>
        readFileSync(chapter, 'utf8') === OLD_CHAPTER &&
        existsSync(ideas) &&
        readFileSync(ideas, 'utf8') === 'storm, lighthouse\n',
    );
    await waitFor('the open tab to show them', async () => (await tabText(program, chapter)) === OLD_CHAPTER);
    assert.equal(
      await page(program, 'return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).isDirty;', chapter),
      false,
    );
    await waitFor('the question to go', () =>
      page(program, "return document.querySelector('.snapshots .confirm') === null;"),
    );
  });

  test('a snapshot whose details cannot be read shows as damaged, and deleting asks first', async () => {
    // The record of the first snapshot becomes bytes that are not UTF-8; the
    // next listing (after a second snapshot) still shows it, beside the one the
    // restore took before it wrote and the new one.
    const root = join(program.home, '.kestrane', 'snapshots');
    const [key] = readdirSync(root);
    const first = readdirSync(join(root, key)).find((id) =>
      readFileSync(join(root, key, id, 'metadata.json'), 'utf8').includes('First draft'),
    );
    writeFileSync(join(root, key, first, 'metadata.json'), Buffer.from([0x7b, 0xff, 0xfe, 0x7d]));
    await program.session.click('[data-testid=snapshot-name]');
    await program.session.typeText('Second');
    await program.session.chords([KEY.Enter]);
    const rows = await waitFor('the three rows', async () => {
      const seen = await page(
        program,
        "return [...document.querySelectorAll('.snapshots .row')].map((row) => [row.dataset.snapshot, row.dataset.damaged ?? '', row.querySelector('.name').textContent]);",
      );
      return seen.length === 3 ? seen : null;
    });
    assert.deepEqual(
      rows.map(([, damaged, name]) => [damaged, name]),
      [
        ['', 'Second'],
        ['', 'Before restore'],
        ['true', 'Damaged snapshot'],
      ],
    );
    assert.equal(rows[2][0], first);

    const damagedRow = `.snapshots .row[data-snapshot="${first}"]`;
    const question = () => page(program, "return document.querySelector('.snapshots .confirm')?.textContent ?? null;");
    const focused = () => page(program, 'return document.activeElement?.textContent?.trim() ?? null;');
    // Asked, the safe answer has the focus: Enter keeps the snapshot, and so does Escape.
    for (const answer of [KEY.Enter, KEY.Escape]) {
      await program.session.click(`${damagedRow} button.delete`);
      await waitFor('the question', async () => (await question()) === 'Delete this snapshot? This cannot be undone.');
      assert.equal(await focused(), 'Cancel');
      await program.session.chords([answer]);
      await waitFor('the question to go', async () => (await question()) === null);
      assert.equal(await focused(), 'Delete');
      assert.ok(existsSync(join(root, key, first)));
    }
    await program.session.click(`${damagedRow} button.delete`);
    await waitFor('the question', async () => (await question()) !== null);
    await keepScreenshot('snapshot-delete-question.png', program);
    await program.session.executeAsync(
      "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
    );
    await waitFor('the Chinese question', async () => (await question()) === '删除此快照？此操作无法撤销。');
    await keepScreenshot('snapshot-delete-question-zh.png', program);
    await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
    await program.session.click('[data-snapshot-confirm-delete]');
    await waitFor('the damaged snapshot gone', () => !existsSync(join(root, key, first)));
    await waitFor('two rows left', () =>
      page(program, "return document.querySelectorAll('.snapshots .row').length === 2;"),
    );
  });

  test('a minute of writing shows in today’s words and minutes', async () => {
    const chapter = join(dir, 'chapter.md');
    await page(
      program,
      'window.__KESTRANE_PAGE__.tabs.activateTab(window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).id);',
      chapter,
    );
    await waitFor('the editor', () => page(program, "return document.querySelector('.cm-content') !== null;"));
    await program.session.click('.cm-content');
    await program.session.chords([KEY.Control, KEY.End]);
    await program.session.typeText('Five new words typed here.');
    await waitFor('the typing in the tab', async () => (await tabText(program, chapter))?.includes('typed here.'));
    // The page clock moves on by a minute, as if the writer had kept at it.
    await page(program, 'const real = Date.now.bind(Date); Date.now = () => real() + 60_000;');
    await program.session.chords([KEY.Control, 's']);
    await waitFor('the save', () => readFileSync(chapter, 'utf8').includes('typed here.'));

    await program.session.chords([KEY.Control, KEY.Shift, '4']);
    // What the panel and the editor showed last, for the message if the figures never come.
    let seen;
    const figures = await waitFor('today’s figures', async () => {
      seen = await page(
        program,
        "const w = document.querySelector('[data-testid=stats-today-words]'); const m = document.querySelector('[data-testid=stats-today-minutes]'); return { words: w?.textContent, minutes: m?.textContent, panel: document.querySelector('.stats')?.textContent?.slice(0, 160), editors: [...document.querySelectorAll('.cm-content')].map((e) => e.textContent) };",
      );
      // The words follow the editor at once; the minutes come with the recorded statistics.
      return seen.words === '+5' && seen.minutes === '1m' ? [seen.words, seen.minutes] : null;
    }).catch((error) => {
      throw new Error(`${error.message}; last seen ${JSON.stringify(seen)}`);
    });
    assert.deepEqual(figures, ['+5', '1m']);
    assert.equal(
      await page(program, "return document.querySelector('.stats .under span').textContent;"),
      '0% of 2000 goal',
    );
    await keepScreenshot('stats-panel.png', program);

    await program.session.executeAsync(
      "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
    );
    await waitFor('the Chinese panel', () =>
      page(program, "return document.querySelector('.stats .under span')?.textContent === '每日目标 2000 字的 0%';"),
    );
    await keepScreenshot('stats-panel-zh.png', program);
    await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
  });

  test('the status bar’s words of the day take in another window’s writing when the window is looked at again', async () => {
    const statusToday = () =>
      page(program, "return document.querySelector('[data-status=today]')?.textContent.trim() ?? null;");
    await waitFor('the figure in the status bar', async () => (await statusToday())?.startsWith('Today +5 '));
    // Another window of the project records a writing period of its own.
    const projectDir = await page(program, 'return window.__KESTRANE_PAGE__.workspace.projectDir;');
    const recorded = await program.invoke('record_writing_stats', { projectDir, wordDelta: 40, minutes: 2 });
    assert.deepEqual(recorded, { ok: true, value: null });
    await page(program, "window.dispatchEvent(new Event('focus'));");
    let seen;
    await waitFor('both windows’ words', async () => (seen = await statusToday())?.startsWith('Today +45 ')).catch(
      (error) => {
        throw new Error(`${error.message}; last seen ${seen}`);
      },
    );
  });

  test('the status bar’s words of the day that could not be read come when the window is looked at again', async () => {
    const statusToday = () =>
      page(program, "return document.querySelector('[data-status=today]')?.textContent.trim() ?? null;");
    const other = makeProject();
    const stats = join(program.home, '.kestrane', 'stats');
    const known = new Set(readdirSync(stats));
    try {
      const recorded = await program.invoke('record_writing_stats', { projectDir: other, wordDelta: 7, minutes: 1 });
      assert.deepEqual(recorded, { ok: true, value: null });
      const [key] = readdirSync(stats).filter((name) => !known.has(name));
      // A folder where the statistics file belongs: they cannot be read.
      const daily = join(stats, key, 'daily.json');
      renameSync(daily, `${daily}.away`);
      mkdirSync(daily);

      // A new window, whose first figure of the day is that project's.
      const { handle } = await program.session.command('POST', '/window/new', { type: 'window' });
      await program.session.command('POST', '/window', { handle });
      await program.waitForPage();
      await page(program, 'window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', other);
      const chapter = join(other, 'chapter.md');
      await waitFor('the other project in the tree', () =>
        page(program, 'return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', chapter),
      );
      // The figure stands beside an editor's words.
      await program.session.click(`[data-path="${chapter}"]`);
      await waitFor('its chapter in the editor', async () => (await tabText(program, chapter)) === OLD_CHAPTER);
      await waitFor('the words of the chapter', () =>
        page(program, "return document.querySelector('[data-status=words]') !== null;"),
      );
      assert.equal(await statusToday(), null);

      // Put right while the window was not looked at.
      rmdirSync(daily);
      renameSync(`${daily}.away`, daily);
      await page(program, "window.dispatchEvent(new Event('focus'));");
      let seen;
      await waitFor('the words of the day', async () => (seen = await statusToday())?.startsWith('Today +7 ')).catch(
        (error) => {
          throw new Error(`${error.message}; last seen ${seen}`);
        },
      );
    } finally {
      rmSync(other, { recursive: true, force: true });
    }
  });
});
