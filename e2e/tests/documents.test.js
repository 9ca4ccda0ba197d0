import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The writer's open documents on the real program: a file open in two
// panes, a file changed outside while it is being written, an untitled file
// when a folder opens, and zen mode. Whatever the writer does, every
// character typed ends up on disk or still in the editor.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
// Each test writes its own chapter, so no report of an earlier test's change
// reaches it.
let chapter = join(novel, 'chapter.md');
let chapters = 0;
const other = join(novel, 'other.md');
const START = '# Chapter\n\nStart.\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const desktop = () => desktopOf(program);
const paneText = (pane = 'pane-1') =>
  page('return window.__KESTRANE_PAGE__.editors.editor(arguments[0])?.view()?.state.doc.toString() ?? null;', pane);
const chapterTabs = () =>
  page(
    'return window.__KESTRANE_PAGE__.tabs.findAllByPath(arguments[0]).map((t) => ({ content: t.content, dirty: t.isDirty }));',
    chapter,
  );
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const onDisk = () => readFileSync(chapter, 'utf8');

async function typeInto(pane, text) {
  await program.focusEditorEnd(pane);
  const before = await paneText(pane);
  desktop().typeText(text);
  await waitFor('the typing', async () => (await paneText(pane)) === before + text);
}

/**
 * The chapter open in pane 1 behind another file, and in pane 2 beside it;
 * the writer is in pane 2.
 */
async function chapterInBothPanes() {
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.external.reset();');
  chapters += 1;
  chapter = join(novel, `chapter ${chapters}.md`);
  writeFileSync(chapter, START);
  await pageAsync(
    `const p = window.__KESTRANE_PAGE__;
     await p.tabs.openFileInPane('pane-1', arguments[0]);
     await p.tabs.openFileInPane('pane-1', arguments[1]);`,
    chapter,
    other,
  );
  desktop().pressKeys('ctrl+backslash');
  await waitFor('the split', () => page('return window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-2", arguments[0]);', chapter);
  await waitFor('the chapter in pane 2', async () => (await paneText('pane-2')) === START);
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  writeFileSync(other, '# Other\n');
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
});

beforeEach(async () => {
  await page(
    'const p = window.__KESTRANE_PAGE__; p.ui.zenMode = false; p.notices.items.forEach((n) => p.notices.dismiss?.(n.id));',
  );
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('closing the typed-in tab with Save leaves the hidden tab of the file with the saved text, and its autosave writes nothing old', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Typed in pane two.');
  desktop().pressKeys('ctrl+w');
  await waitFor('the unsaved-changes question', async () => (await dialogText())?.includes('Unsaved Changes'));
  await program.session.click('[role=dialog] .buttons button:nth-child(3)');
  await waitFor('the file saved', () => onDisk() === `${START}Typed in pane two.`);
  // Pane 1's autosave runs: nothing of it is unsaved.
  await pageAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").autosaveNow();');
  assert.equal(onDisk(), `${START}Typed in pane two.`);
  // Showing pane 1's tab of the chapter shows the saved text.
  await program.session.click(
    `[data-tab-bar="pane-1"] [data-tab-id="${await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).id;', chapter)}"]`,
  );
  await waitFor('pane 1 showing the text', async () => (await paneText('pane-1')) === `${START}Typed in pane two.`);
  assert.deepEqual(await chapterTabs(), [{ content: `${START}Typed in pane two.`, dirty: false }]);
});

test('autosave in the pane being typed in writes the visible text', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Autosaved words.');
  await pageAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-2").autosaveNow();');
  assert.equal(onDisk(), `${START}Autosaved words.`);
  assert.deepEqual(await chapterTabs(), [
    { content: `${START}Autosaved words.`, dirty: false },
    { content: `${START}Autosaved words.`, dirty: false },
  ]);
});

test('ending the split after typing keeps the typed text, and Ctrl+S writes it', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Kept across the split.');
  desktop().pressKeys('ctrl+backslash');
  await waitFor('one pane', () => page('return !window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await waitFor(
    'the typing in the pane that stays',
    async () => (await chapterTabs())[0]?.content === `${START}Kept across the split.`,
  );
  await program.session.click(
    `[data-tab-bar="pane-1"] [data-tab-id="${await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).id;', chapter)}"]`,
  );
  await waitFor('its editor', async () => (await paneText('pane-1')) === `${START}Kept across the split.`);
  await program.focusEditorEnd('pane-1');
  desktop().pressKeys('ctrl+s');
  await waitFor('the file saved', () => onDisk() === `${START}Kept across the split.`);
});

test('an outside change, then Keep Mine: the writer’s text is written and the outside version kept as a copy the notice names', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Mine.');
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
  await program.session.click('[role=dialog] button.keep');
  await waitFor('the writer’s text on disk', () => onDisk() === `${START}Mine.`);
  const copies = readdirSync(novel).filter((name) => name.startsWith(`chapter ${chapters} (outside `));
  assert.equal(copies.length, 1);
  assert.equal(readFileSync(join(novel, copies[0]), 'utf8'), `${START}Theirs.`);
  const notice = await waitFor('the notice', () =>
    page("return document.querySelector('.notices')?.textContent ?? '';"),
  );
  assert.match(notice, new RegExp(`kept as “${copies[0].replace(/[()]/g, '\\$&')}”`));
  rmSync(join(novel, copies[0]));
});

test('the conflict dialog that appears while the writer types takes no typed key as an answer, the keys go on into the chapter; Load Theirs can be undone', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Still typing');
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
  // The writer's next keys, Space and Enter, answer nothing: they are the chapter's.
  desktop().pressKeys('space Return space');
  const typed = `${START}Still typing \n `;
  await waitFor('the keys in the chapter', async () => (await paneText('pane-2')) === typed);
  await keepScreenshot('documents-conflict-focus.png', program);
  assert.ok((await dialogText())?.includes('External Change Detected'));
  assert.deepEqual((await chapterTabs())[1], { content: typed, dirty: true });

  await program.session.click('[role=dialog] button.accent');
  await waitFor('their text', async () => (await paneText('pane-2')) === `${START}Theirs.`);
  assert.equal((await chapterTabs())[1].dirty, false);
  await program.focusEditorEnd('pane-2');
  desktop().pressKeys('ctrl+z');
  await waitFor('the writer’s text back', async () => (await paneText('pane-2')) === typed);
  assert.deepEqual((await chapterTabs())[1], { content: typed, dirty: true });
  desktop().pressKeys('ctrl+s');
  await waitFor('the writer’s text on disk', () => onDisk() === typed);
});

test('a saved chapter rewritten outside (an assistant’s edit, an older copy synced over it) shows the new text; Ctrl+Z brings the writer’s back and Ctrl+S writes it', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Mine.');
  desktop().pressKeys('ctrl+s');
  await waitFor('the writer’s text on disk', () => onDisk() === `${START}Mine.`);
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the outside text in the chapter', async () => (await paneText('pane-2')) === `${START}Theirs.`);
  assert.deepEqual(await chapterTabs(), [
    { content: `${START}Theirs.`, dirty: false },
    { content: `${START}Theirs.`, dirty: false },
  ]);
  desktop().pressKeys('ctrl+z');
  await waitFor('the writer’s text back', async () => (await paneText('pane-2')) === `${START}Mine.`);
  assert.deepEqual((await chapterTabs())[1], { content: `${START}Mine.`, dirty: true });
  assert.equal(await dialogText(), null);
  desktop().pressKeys('ctrl+s');
  await waitFor('the writer’s text on disk again', () => onDisk() === `${START}Mine.`);
});

test('a chapter in a tab not shown keeps its undo history through an outside rewrite, and through Load Theirs', async () => {
  // The chapter alone in pane 1, typed in, then hidden behind another file.
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.external.reset();');
  chapters += 1;
  chapter = join(novel, `chapter ${chapters}.md`);
  writeFileSync(chapter, START);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  const tabId = await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).id;', chapter);
  const showChapter = async (text) => {
    await program.session.click(`[data-tab-bar="pane-1"] [data-tab-id="${tabId}"]`);
    await waitFor('the chapter shown again', async () => (await paneText()) === text);
    await program.focusEditorEnd('pane-1');
  };
  const hideChapter = async () => {
    await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', other);
    await waitFor('the other file shown', async () => (await paneText()) === '# Other\n');
  };
  const chapterDoc = () =>
    page(
      'const d = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc; return { text: d.text, dirty: d.dirty };',
      chapter,
    );

  // Saved, hidden, rewritten outside: shown again, Ctrl+Z brings the writer's text back.
  await typeInto('pane-1', 'Mine.');
  desktop().pressKeys('ctrl+s');
  await waitFor('the writer’s text on disk', () => onDisk() === `${START}Mine.`);
  await hideChapter();
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the outside text in the hidden tab', async () => (await chapterDoc()).text === `${START}Theirs.`);
  await showChapter(`${START}Theirs.`);
  desktop().pressKeys('ctrl+z');
  await waitFor('the writer’s text back', async () => (await paneText()) === `${START}Mine.`);
  assert.deepEqual(await chapterDoc(), { text: `${START}Mine.`, dirty: true });
  desktop().pressKeys('ctrl+s');
  await waitFor('the writer’s text on disk again', () => onDisk() === `${START}Mine.`);

  // Unsaved, hidden, changed outside: Load Theirs, and the unsaved text is still one Ctrl+Z away.
  await typeInto('pane-1', ' More.');
  await hideChapter();
  writeFileSync(chapter, `${START}Theirs again.`);
  await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('their text in the hidden tab', async () => (await chapterDoc()).text === `${START}Theirs again.`);
  await showChapter(`${START}Theirs again.`);
  desktop().pressKeys('ctrl+z');
  await waitFor('the unsaved text back', async () => (await paneText()) === `${START}Mine. More.`);
  assert.equal((await chapterDoc()).dirty, true);
});

test('a chapter hidden in one pane and shown in the other keeps the hidden tab’s undo history through an outside rewrite, and through Load Theirs', async () => {
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.external.reset();');
  chapters += 1;
  chapter = join(novel, `chapter ${chapters}.md`);
  writeFileSync(chapter, START);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  const tabId = await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).id;', chapter);
  const showInPaneOne = async (text) => {
    await program.session.click(`[data-tab-bar="pane-1"] [data-tab-id="${tabId}"]`);
    await waitFor('the chapter shown again in pane 1', async () => (await paneText()) === text);
    await program.focusEditorEnd('pane-1');
  };
  const hideInPaneOne = async () => {
    await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', other);
    await waitFor('the other file shown in pane 1', async () => (await paneText()) === '# Other\n');
  };

  // Typed and saved in pane 1, hidden there, then shown in pane 2 when it is rewritten outside.
  await typeInto('pane-1', 'Mine.');
  desktop().pressKeys('ctrl+s');
  await waitFor('the writer’s text on disk', () => onDisk() === `${START}Mine.`);
  await hideInPaneOne();
  desktop().pressKeys('ctrl+backslash');
  await waitFor('the split', () => page('return window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-2", arguments[0]);', chapter);
  await waitFor('the chapter in pane 2', async () => (await paneText('pane-2')) === `${START}Mine.`);
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the outside text in pane 2', async () => (await paneText('pane-2')) === `${START}Theirs.`);
  await showInPaneOne(`${START}Theirs.`);
  desktop().pressKeys('ctrl+z');
  await waitFor('the writer’s text back in pane 1', async () => (await paneText()) === `${START}Mine.`);
  await waitFor('pane 2 following', async () => (await paneText('pane-2')) === `${START}Mine.`);

  // Unsaved, hidden in pane 1 while pane 2 shows it, changed outside: Load Theirs, and pane 1 still has the
  // unsaved text one Ctrl+Z away.
  await typeInto('pane-1', ' More.');
  await hideInPaneOne();
  writeFileSync(chapter, `${START}Theirs again.`);
  await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('their text in pane 2', async () => (await paneText('pane-2')) === `${START}Theirs again.`);
  await showInPaneOne(`${START}Theirs again.`);
  desktop().pressKeys('ctrl+z');
  await waitFor('the unsaved text back in pane 1', async () => (await paneText()) === `${START}Mine. More.`);
  desktop().pressKeys('ctrl+s');
  await waitFor('the unsaved text on disk', () => onDisk() === `${START}Mine. More.`);
});

test('an outside change whose read is under way when the writer starts typing is asked about, not dropped', async () => {
  await chapterInBothPanes();
  await program.focusEditorEnd('pane-2');
  // The outside program writes while the watcher does not follow the file, so
  // the one report of the change is the one delivered below.
  await program.invoke('unregister_open_file', { path: chapter });
  writeFileSync(chapter, `${START}Theirs.`);
  // The report arrives and its read of the file starts; the writer's first
  // key lands before the read is back.
  await pageAsync(
    `const p = window.__KESTRANE_PAGE__;
     const reaction = p.external.onFileChanged(arguments[0]);
     const view = p.editors.editor('pane-2').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: 'Mine.' }, userEvent: 'input.type' });
     await reaction;`,
    chapter,
  );
  await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
  assert.deepEqual((await chapterTabs())[1], { content: `${START}Mine.`, dirty: true });
  await program.session.click('[role=dialog] button.accent');
  await waitFor('their text', async () => (await paneText('pane-2')) === `${START}Theirs.`);
});

test('an open unsaved chapter meets an outside change its save finds first, then a snapshot restore: each is asked about once and nothing typed is lost', async () => {
  await chapterInBothPanes();
  const snapshot = await program.invoke('create_snapshot', { projectDir: novel, name: 'Start of the chapter' });
  assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
  await typeInto('pane-2', 'Mine.');
  const conflicts = () => page('return [...window.__KESTRANE_PAGE__.external.conflicts];');

  // Another program writes the chapter; before any report of it, the writer saves.
  await program.invoke('unregister_open_file', { path: chapter });
  writeFileSync(chapter, `${START}Theirs.`);
  await program.focusEditorEnd('pane-2');
  desktop().pressKeys('ctrl+s');
  await waitFor('the question about the outside change', async () =>
    (await dialogText())?.includes('External Change Detected'),
  );
  assert.equal(onDisk(), `${START}Theirs.`, 'the save wrote over a change it had not seen');
  assert.deepEqual(await conflicts(), [chapter]);
  await program.session.click('[role=dialog] button.keep');
  await waitFor('the writer’s text on disk', () => onDisk() === `${START}Mine.`);
  const copies = readdirSync(novel).filter((name) => name.startsWith(`chapter ${chapters} (outside `));
  assert.deepEqual(
    copies.map((name) => readFileSync(join(novel, name), 'utf8')),
    [`${START}Theirs.`],
  );
  for (const copy of copies) rmSync(join(novel, copy));
  await program.invoke('register_open_file', { path: chapter });

  // More typing, then the snapshot taken at the start is restored under it.
  await typeInto('pane-2', ' More.');
  desktop().pressKeys('ctrl+shift+3');
  await waitFor('the snapshot panel', () => page("return document.querySelector('.snapshots .row') !== null;"));
  await page(
    "for (const row of document.querySelectorAll('.snapshots .row')) if (row.querySelector('.name').textContent === arguments[0]) row.dataset.e2eRestore = '1';",
    'Start of the chapter',
  );
  await program.session.click('.snapshots .row[data-e2e-restore] button.restore');
  await program.session.click('.snapshots .row[data-e2e-restore] button.danger');
  await waitFor('the restored file', () => onDisk() === START);
  await waitFor('the question about the restored file', async () =>
    (await dialogText())?.includes('External Change Detected'),
  );
  assert.deepEqual(await chapterTabs(), [
    { content: `${START}Mine. More.`, dirty: true },
    { content: `${START}Mine. More.`, dirty: true },
  ]);
  assert.deepEqual(await conflicts(), [chapter]);
  await keepScreenshot('documents-restore-question.png', program);
  await program.session.click('[role=dialog] button.keep');
  await waitFor('the writer’s text on disk again', () => onDisk() === `${START}Mine. More.`);
  for (const name of readdirSync(novel).filter((name) => name.startsWith(`chapter ${chapters} (outside `)))
    rmSync(join(novel, name));

  // Whatever the watcher still says of the restore comes and goes without a second question.
  const probe = join(novel, `probe ${chapters}.md`);
  writeFileSync(probe, 'probe');
  await waitFor('the watcher past the restore', () =>
    page("return document.querySelector(`[data-path='${arguments[0]}']`) !== null;", probe),
  );
  assert.equal(await dialogText(), null);
  assert.deepEqual(await chapterTabs(), [
    { content: `${START}Mine. More.`, dirty: false },
    { content: `${START}Mine. More.`, dirty: false },
  ]);
  rmSync(probe);
  desktop().pressKeys('ctrl+shift+3');
});

test('a save that comes while a restore runs waits for it, then asks: the typing is not replaced by the restored text', async () => {
  await chapterInBothPanes();
  // Enough other files that the restore is still writing when the save comes.
  const bulk = join(novel, 'bulk');
  mkdirSync(bulk);
  const files = Array.from({ length: 600 }, (_, i) => join(bulk, `part ${i}.md`));
  for (const file of files) writeFileSync(file, 'x'.repeat(20_000));
  const snapshot = await program.invoke('create_snapshot', { projectDir: novel, name: 'Before the bulk' });
  assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
  for (const file of files) writeFileSync(file, 'y'.repeat(20_000));
  writeFileSync(chapter, `${START}Saved since.`);
  await waitFor('the clean tab to follow', async () => (await paneText('pane-2')) === `${START}Saved since.`);
  await typeInto('pane-2', ' Typed.');
  // The save (an autosave's, as Ctrl+S's) is asked for once the restore has kept the files it replaces.
  await page(
    `const p = window.__KESTRANE_PAGE__;
     window.__e2eSave = null;
     window.__KESTRANE_IPC__.listen('snapshot-progress', ({ payload }) => {
       if (payload.action !== 'restore' || window.__e2eSave !== null) return;
       window.__e2eSave = p.tabs.saveTab(p.tabs.findByPath(arguments[0]).id).then(() => 'done');
       window.__e2eSave.then((state) => (window.__e2eSave = state));
     });`,
    chapter,
  );
  desktop().pressKeys('ctrl+shift+3');
  await waitFor('the snapshot panel', () => page("return document.querySelector('.snapshots .row') !== null;"));
  await page(
    "for (const row of document.querySelectorAll('.snapshots .row')) if (row.querySelector('.name').textContent === arguments[0]) row.dataset.e2eBulk = '1';",
    'Before the bulk',
  );
  await program.session.click('.snapshots .row[data-e2e-bulk] button.restore');
  await program.session.click('.snapshots .row[data-e2e-bulk] button.danger');
  await waitFor('the restored chapter', () => onDisk() === START, { timeoutMs: 60_000 });
  await waitFor('the save to end', () => page("return window.__e2eSave === 'done';"), { timeoutMs: 60_000 });
  await waitFor('the question about the restored chapter', async () =>
    (await dialogText())?.includes('External Change Detected'),
  );
  assert.deepEqual(await chapterTabs(), [
    { content: `${START}Saved since. Typed.`, dirty: true },
    { content: `${START}Saved since. Typed.`, dirty: true },
  ]);
  assert.equal(onDisk(), START);
  await program.session.click('[role=dialog] button.keep');
  await waitFor('the writer’s text on disk', () => onDisk() === `${START}Saved since. Typed.`);
  for (const name of readdirSync(novel).filter((name) => name.startsWith(`chapter ${chapters} (outside `)))
    rmSync(join(novel, name));
  rmSync(bulk, { recursive: true });
  desktop().pressKeys('ctrl+shift+3');
});

test('in zen mode the question about unsaved changes shows above the writing surface, and zen follows the active pane', async () => {
  await chapterInBothPanes();
  await typeInto('pane-2', 'Zen words here.');
  desktop().pressKeys('ctrl+alt+z');
  await waitFor(
    'zen mode with pane 2’s editor',
    async () =>
      (await page("return document.querySelector('[data-zen]') !== null;")) &&
      (await paneText('pane-2')) === `${START}Zen words here.`,
  );
  // The count of the text being written, and Ctrl+S saves it.
  await waitFor('the zen word count', async () =>
    /^[1-9]\d* words/.test(await page("return document.querySelector('[data-zen-words]')?.textContent ?? '';")),
  );
  await program.focusEditorEnd('pane-2');
  desktop().pressKeys('ctrl+s');
  await waitFor('saved from zen', () => onDisk() === `${START}Zen words here.`);

  desktop().typeText(' More.');
  await waitFor('dirty again', async () => (await chapterTabs())[1]?.dirty === true);
  desktop().pressKeys('ctrl+w');
  await waitFor('the question', async () => (await dialogText())?.includes('Unsaved Changes'));
  const onTop = await page(
    "const box = document.querySelector('[role=dialog]').getBoundingClientRect(); const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2); return hit?.closest('[role=dialog]') !== null;",
  );
  await keepScreenshot('documents-zen-dialog.png', program);
  assert.equal(onTop, true);
  await program.session.click('[role=dialog] .buttons button:nth-child(1)');
  await waitFor('the question gone', async () => (await dialogText()) === null);
  assert.equal((await chapterTabs())[1]?.dirty, true);
  await page('window.__KESTRANE_PAGE__.ui.zenMode = false;');
});

test('an untitled file with typed text asks where to go when a folder opens, starting in that folder; cancelled, it stays open', async () => {
  const untitledThen = async (text) => {
    await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.project.close();');
    await waitFor('the welcome screen', () => page("return document.querySelector('.welcome-screen') !== null;"));
    await page(
      "[...document.querySelectorAll('.welcome-screen .actions button')].find((b) => b.textContent.includes('New File')).click();",
    );
    await waitFor('the untitled editor', async () => (await paneText('pane-1')) !== null);
    const scratch = await page('return window.__KESTRANE_PAGE__.tabs.activeTab.filePath;');
    await typeInto('pane-1', text);
    // The opening waits for the writer's answer in the Save dialog.
    page('window.__KESTRANE_PAGE__.openProject(arguments[0]); return null;', novel);
    return scratch;
  };

  const scratch = await untitledThen('Untitled thoughts.');
  await desktop().answerDialog(async (d) => d.pressKeys('Return'));
  await waitFor('the project', () =>
    page('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', novel),
  );
  assert.equal(readFileSync(join(novel, 'Untitled.md'), 'utf8'), 'Untitled thoughts.');
  // Nothing went to the program's cache, and the untitled file's empty place there goes.
  await waitFor("the untitled file's place in the cache to go", () => !existsSync(scratch));
  const notice = await waitFor('where it went', () =>
    page("return document.querySelector('.notices')?.textContent ?? '';"),
  );
  assert.ok(notice.includes(join(novel, 'Untitled.md')));
  rmSync(join(novel, 'Untitled.md'));

  const kept = await untitledThen('Second thoughts.');
  await desktop().answerDialog(async (d) => d.pressKeys('Escape'));
  await waitFor('the notice', async () =>
    (await page("return document.querySelector('.notices')?.textContent ?? '';")).includes('still open'),
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;'), kept);
  assert.equal(await paneText('pane-1'), 'Second thoughts.');
  assert.equal(readFileSync(kept, 'utf8'), '');
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll();');
  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', novel);
});

test('the sidebar’s Open Folder in single-file mode opens the folder as the window’s project', async () => {
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.project.close();');
  await pageAsync(
    `const p = window.__KESTRANE_PAGE__;
     p.project.enterSingleFileMode();
     await p.tabs.openFileInPane('pane-1', arguments[0]);
     p.ui.sidebarVisible = true;`,
    other,
  );
  const button = '.sidebar-tree button';
  await waitFor('the sidebar’s Open Folder', () =>
    page('return document.querySelector(arguments[0])?.textContent.includes("Open Folder") ?? false;', button),
  );
  // Whatever the layout change showed or hid on the way has gone from above the button.
  await waitFor('the button uncovered', () =>
    page(
      `const b = document.querySelector(arguments[0]).getBoundingClientRect();
       return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2)?.closest(arguments[0]) != null;`,
      button,
    ),
  );
  // A folder never opened before, without a subfolder (see chooseFolder).
  const loose = join(realpathSync(home), 'Loose');
  mkdirSync(loose);
  writeFileSync(join(loose, 'page.md'), '# Page\n');
  await program.session.click(button);
  await desktop().chooseFolder(loose);
  await waitFor('the project of the window', () =>
    page('return window.__KESTRANE_PAGE__.project.dirPath === arguments[0];', loose),
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.project.singleFileMode;'), false);
  await waitFor('the recent entry', () =>
    page('return window.__KESTRANE_PAGE__.recent.items.some((r) => r.path === arguments[0]);', loose),
  );
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', novel);
});

test('after an autosave and a close, reopening offers no older recovery copy over the saved text', async () => {
  await chapterInBothPanes();
  await page(
    'const p = window.__KESTRANE_PAGE__; p.tabs.toggleSplit(); p.tabs.activateTab(p.tabs.findByPath(arguments[0]).id);',
    chapter,
  );
  await waitFor('the chapter in pane 1', async () => (await paneText('pane-1')) === START);
  await typeInto('pane-1', 'First part.');
  // A moment after the writer pauses, the recovery copy holds the typing.
  await waitFor('the recovery copy', async () => {
    const draft = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
    return draft.ok && draft.value === `${START}First part.`;
  });
  await pageAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").autosaveNow();');
  await waitFor('the copy removed with the save', async () => {
    const has = await program.invoke('has_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
    return has.ok && has.value === false;
  });
  await program.focusEditorEnd('pane-1');
  desktop().pressKeys('ctrl+w');
  await waitFor('the tab closed', async () => (await chapterTabs()).length === 0);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the saved text', async () => (await paneText('pane-1')) === `${START}First part.`);
  assert.equal(await page("return document.querySelector('.editor .banner[role=alert]') !== null;"), false);
});

test('a chapter in a legacy encoding: its document carries the encoding, and Ctrl+S writes the typing back in it', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  const legacy = join(novel, 'legacy.md');
  const original = 'Caf\xe9 cr\xe8me, d\xe9j\xe0 vu, tr\xe8s \xe9l\xe9gant.';
  writeFileSync(legacy, Buffer.from(original, 'latin1'));
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', legacy);
  const encoding = () =>
    page('return window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0])?.encoding ?? null;', legacy);
  await waitFor('the encoding the file was read in', async () => (await encoding()) === 'windows-1252');
  await typeInto('pane-1', ' Fin.');
  desktop().pressKeys('ctrl+s');
  await waitFor('the typing saved in the file’s encoding', () =>
    readFileSync(legacy).equals(Buffer.from(`${original} Fin.`, 'latin1')),
  );
  assert.equal(await encoding(), 'windows-1252');
});

test('a crash a few seconds after the last typing loses nothing: opening the project offers the chapter, whose recovery copy restores the text', async () => {
  await chapterInBothPanes();
  await page(
    'const p = window.__KESTRANE_PAGE__; p.tabs.toggleSplit(); p.tabs.activateTab(p.tabs.findByPath(arguments[0]).id);',
    chapter,
  );
  await waitFor('the chapter in pane 1', async () => (await paneText('pane-1')) === START);
  await typeInto('pane-1', 'Typed just before the crash.');
  await waitFor('the recovery copy', async () => {
    const draft = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
    return draft.ok && draft.value === `${START}Typed just before the crash.`;
  });
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  assert.equal(onDisk(), START);

  program = await startProgram({ home });
  await program.waitForPage();
  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', novel);
  // Opening the project says which chapters can be recovered, and opens them on request.
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('Unsaved text can be recovered'));
  assert.equal(
    await page("return document.querySelector('[data-recoverable]').textContent.trim();"),
    `chapter ${chapters}.md`,
  );
  await keepScreenshot('documents-recoverable.png', program);
  await program.session.click('[role=dialog] button.accent');
  await waitFor(
    'the recovery banner',
    () => page("return document.querySelector('.editor .banner[role=alert]') !== null;"),
    { timeoutMs: 15_000 },
  );
  await program.session.click('.editor .banner[role=alert] button');
  await waitFor('the text back', async () => (await paneText('pane-1')) === `${START}Typed just before the crash.`);
});
