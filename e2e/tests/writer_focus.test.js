import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The keyboard stays with the writer: a dialog owns the keys while it is
// open, and when it or the palette closes the keys are back in the chapter
// they came from. Copies the program keeps of other versions are marked as
// copies, and the tab row keeps its publish button on screen.

const home = makeHome();
const novel = join(realpathSync(home), '雾港');
const out = join(realpathSync(home), 'Exports');
const chapter = join(novel, '第一章.md');
const START = '# 第一章\n\n雾很浓。\n';

let program;
let desktop;
const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const editorText = () =>
  page("return window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view()?.state.doc.toString() ?? null;");
const inEditor = () =>
  page(
    "return document.activeElement?.classList.contains('cm-content') === true && document.activeElement.closest('[data-pane]')?.dataset.pane === 'pane-1';",
  );
const dialogOpen = () => page("return document.querySelector('[role=dialog]') !== null;");

/** The chapter open alone in pane 1, the caret at its end, the keyboard in its editor. */
async function chapterInEditor(text = START) {
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.external.reset();');
  writeFileSync(chapter, text);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter in the editor', async () => (await editorText()) === text);
  await page(
    "const e = window.__KESTRANE_PAGE__.editors.editor('pane-1'); e.scrollToPosition(e.view().state.doc.length);",
  );
  await waitFor('the keyboard in the editor', inEditor);
}

async function runFromPalette(words, id) {
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette', () =>
    page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;'),
  );
  desktop.typeText(words);
  await waitFor(`the command ${id}`, () =>
    page("return document.querySelector('[role=option][aria-selected=true]')?.dataset.command ?? null;").then(
      (c) => c === id,
    ),
  );
  desktop.pressKeys('Return');
}

before(async () => {
  mkdirSync(novel);
  mkdirSync(out);
  writeFileSync(chapter, START);
  program = await startOnProject(novel, { home });
  desktop = desktopOf(program);
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('after a palette command runs, the keys are back in the editor at once: Ctrl+Z undoes the typing', async () => {
  await chapterInEditor();
  desktop.typeText('abc');
  await waitFor('the typing', async () => (await editorText()) === `${START}abc`);
  await runFromPalette('Toggle Sidebar', 'toggle-sidebar');
  await waitFor(
    'the palette gone',
    async () => !(await page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;')),
  );
  await waitFor('the keyboard back in the editor', inEditor);
  desktop.pressKeys('ctrl+z');
  await waitFor('the typing undone', async () => (await editorText()) === START);
  await page('window.__KESTRANE_PAGE__.ui.sidebarVisible = true;');
});

test('the export result box owns the keys; after it closes the editor has them, and Ctrl+P works at once', async () => {
  await chapterInEditor();
  await runFromPalette('Export Project', 'export-project');
  await waitFor('the export dialog with Pandoc found', () =>
    page("return document.querySelector('[data-pandoc-status]')?.dataset.pandocStatus === 'found';"),
  );
  await page(
    `const set = (selector, text) => { const input = document.querySelector(selector); input.value = text; input.dispatchEvent(new Event('input', { bubbles: true })); };
     set('[data-export-folder]', arguments[0]); set('[data-export-name]', 'fog');`,
    out,
  );
  await page("document.querySelector('[data-dialog=export] form').requestSubmit();");
  await waitFor('the export done', () => page('return document.querySelector("[data-export-done]") !== null;'), {
    timeoutMs: 60_000,
  });
  desktop.typeText('xyz');
  await waitFor('the keys taken by the box', () =>
    page("return document.querySelector('[role=dialog]')?.contains(document.activeElement) === true;"),
  );
  await keepScreenshot('writer-focus-export-done.png', program);
  assert.equal(await editorText(), START);
  assert.ok(readdirSync(out).includes('fog.html'));

  desktop.pressKeys('Escape');
  await waitFor('the dialog closed', async () => !(await dialogOpen()));
  await waitFor('the keyboard back in the editor', inEditor);
  assert.equal(await editorText(), START);
  desktop.typeText('q');
  await waitFor('typing in the chapter', async () => (await editorText()) === `${START}q`);
  // Ctrl+P (export) works at once, and Escape gives the keys back again.
  desktop.pressKeys('ctrl+p');
  await waitFor('the export dialog at once', () =>
    page("return document.querySelector('[data-dialog=export]') !== null;"),
  );
  desktop.pressKeys('Escape');
  await waitFor('the dialog closed', async () => !(await dialogOpen()));
  await waitFor('the keyboard back in the editor', inEditor);
  desktop.pressKeys('ctrl+z');
  await waitFor('the typing undone', async () => (await editorText()) === START);
});

test('keys typed after the conflict dialog appears go on into the chapter and answer nothing; Tab turns to it', async () => {
  await chapterInEditor();
  desktop.typeText('Mine.');
  await waitFor('the typing', async () => (await editorText()) === `${START}Mine.`);
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the conflict dialog', async () =>
    (await page("return document.querySelector('[role=dialog]')?.textContent ?? '';")).includes(
      'External Change Detected',
    ),
  );
  // The writer does not look up: Return, Space and letters are the chapter's, not answers.
  desktop.typeText(' Kept keys');
  desktop.pressKeys('Return space');
  desktop.typeText('y n');
  const typed = `${START}Mine. Kept keys\n y n`;
  await waitFor('the keys in the chapter', async () => (await editorText()) === typed);
  assert.ok(await dialogOpen());
  assert.ok(await inEditor());
  assert.equal(readFileSync(chapter, 'utf8'), `${START}Theirs.`);

  // Tab turns to the question: from then on it holds the keys, and still no key answers it.
  desktop.pressKeys('Tab');
  await waitFor('the keys held by the dialog', () =>
    page("return document.querySelector('[role=dialog]')?.contains(document.activeElement) === true;"),
  );
  desktop.typeText('lost');
  desktop.pressKeys('Escape');
  assert.equal(await editorText(), typed);
  assert.ok(await dialogOpen());

  // Keep Mine: the outside version is kept as a copy the notice names, and the tree marks it as a copy.
  await program.session.click('[role=dialog] button.keep');
  await waitFor('the writer’s text on disk', () => readFileSync(chapter, 'utf8') === typed);
  await waitFor('the keyboard back in the editor', inEditor);
  const [copy] = readdirSync(novel).filter((name) => name.startsWith('第一章 (outside '));
  assert.ok(copy);
  const notice = await waitFor('the notice', () =>
    page("return document.querySelector('.notices')?.textContent ?? '';"),
  );
  assert.ok(notice.includes(copy));
  await pageAsync('await window.__KESTRANE_PAGE__.stores.fileTree.refreshFolder(arguments[0]);', novel);
  await waitFor('the copy marked in the tree', () =>
    page(
      "const row = document.querySelector(`.sidebar-tree [data-path=\"${CSS.escape(arguments[0])}\"]`); return row?.classList.contains('copy') === true && row.textContent.includes('copy');",
      join(novel, copy),
    ),
  );
  await keepScreenshot('writer-focus-copy-in-tree.png', program);
  // The statistics count the chapter, not its copy.
  const stats = await program.invoke('get_writing_stats', { projectDir: novel });
  assert.deepEqual(
    stats.value.chapters.map((c) => c.file_name),
    ['第一章.md'],
  );
  rmSync(join(novel, copy));
});

test('the recovery offer that comes while the writer types lets the typing go on; Escape turns to it, then puts it off', async () => {
  await chapterInEditor();
  desktop.typeText('Before.');
  await waitFor('the typing', async () => (await editorText()) === `${START}Before.`);
  // The offer as the start finds it, a moment after the first chapter took the keyboard.
  await page('window.__KESTRANE_PAGE__.stores.recoverable.paths = [arguments[0]];', chapter);
  await waitFor('the offer', () => page("return document.querySelector('[role=dialog] [data-recoverable]') !== null;"));
  desktop.typeText(' After.');
  desktop.pressKeys('Return space');
  const typed = `${START}Before. After.\n `;
  await waitFor('the keys in the chapter', async () => (await editorText()) === typed);
  await keepScreenshot('writer-focus-recoverable-typing.png', program);
  assert.ok(await dialogOpen());

  desktop.pressKeys('Escape');
  await waitFor('the keys held by the offer', () =>
    page("return document.querySelector('[role=dialog]')?.contains(document.activeElement) === true;"),
  );
  assert.ok(await dialogOpen(), 'the first Escape only turns to the offer');
  desktop.pressKeys('Escape');
  await waitFor('the offer put off', async () => !(await dialogOpen()));
  await waitFor('the keyboard back in the editor', inEditor);
  desktop.typeText('x');
  await waitFor('typing in the chapter again', async () => (await editorText()) === `${typed}x`);
});

test('from the keyboard alone: Tab turns to the question, which shows it has the keys, and each question is answered with the button tabbed to', async () => {
  const side = join(novel, '第二章.md');
  const SIDE = '# 第二章\n\n潮水。\n';
  writeFileSync(side, SIDE);
  await chapterInEditor();
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', side);
  await page('window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0]).setText(arguments[1]);', side, `${SIDE}Mine.`);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter in the editor', async () => (await editorText()) === START);
  await program.focusEditorEnd('pane-1');
  desktop.typeText('Mine.');
  await waitFor('the typing', async () => (await editorText()) === `${START}Mine.`);
  const waiting = () => page('return window.__KESTRANE_PAGE__.external.conflicts;');
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor('the question about the chapter', async () => (await waiting()).length === 1);
  writeFileSync(side, `${SIDE}Theirs.`);
  await waitFor('the second question waiting', async () => (await waiting()).length === 2);
  assert.ok(await inEditor());

  const held = () =>
    page(
      "return document.querySelector('[data-conflict-path]')?.closest('[role=dialog]').contains(document.activeElement) === true;",
    );
  desktop.pressKeys('Tab');
  await waitFor('the keys held by the question', held);
  // The box itself has the keys: it shows so, as a button with the keys does.
  assert.equal(await page('return getComputedStyle(document.activeElement).outlineStyle;'), 'solid');
  await keepScreenshot('writer-focus-question-turned-to.png', program);
  // Keep Mine, then Load Theirs, then Return, typed on without waiting for the box to draw.
  desktop.pressKeys('Tab Tab Return');
  await waitFor('their text in the chapter', async () => (await editorText()) === `${START}Theirs.`);
  await waitFor('the keyboard back in the editor', inEditor);
  assert.deepEqual(await waiting(), [side]);

  // The next question waits for the writer to turn to it in turn.
  desktop.pressKeys('Tab');
  await waitFor('the keys held by the next question', held);
  desktop.pressKeys('Tab Return');
  await waitFor('the writer’s text of the second chapter on disk', () => readFileSync(side, 'utf8') === `${SIDE}Mine.`);
  await waitFor('no question left', async () => (await waiting()).length === 0 && !(await dialogOpen()));
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  for (const name of readdirSync(novel).filter((n) => n.startsWith('第二章'))) rmSync(join(novel, name));
});

test("Escape in the tree's name field while the conflict question waits cancels the rename, then turns to the question", async () => {
  const notes = join(novel, 'notes.md');
  writeFileSync(notes, '# Notes\n');
  await page('return window.__KESTRANE_PAGE__.tree.refreshFolder(arguments[0]);', novel);
  await chapterInEditor();
  desktop.typeText('Mine.');
  await waitFor('the typing', async () => (await editorText()) === `${START}Mine.`);
  await waitFor('the row in the keyboard', () =>
    page(
      'const row = document.querySelector(`[data-path="${arguments[0]}"]`); row?.focus(); return document.activeElement === row;',
      notes,
    ),
  );
  desktop.pressKeys('F2');
  await waitFor('the rename field', () => page("return document.activeElement?.classList.contains('rename');"));
  desktop.typeText('half');
  writeFileSync(chapter, `${START}Theirs.`);
  await waitFor(
    'the conflict dialog',
    async () => (await dialogOpen()) && (await page("return document.activeElement?.classList.contains('rename');")),
  );
  desktop.typeText('way');
  await waitFor('the keys in the field', () =>
    page("return document.querySelector('input.rename')?.value.includes('halfway') === true;"),
  );
  // The writer changes their mind: Escape cancels the rename, and only then turns to the question.
  desktop.pressKeys('Escape');
  await waitFor('the keys held by the question', () =>
    page("return document.querySelector('[role=dialog]')?.contains(document.activeElement) === true;"),
  );
  assert.deepEqual(
    readdirSync(novel)
      .filter((name) => name.endsWith('.md'))
      .sort(),
    ['notes.md', '第一章.md'].sort(),
  );
  assert.equal(await page("return document.querySelector('input.rename') !== null;"), false);

  await program.session.click('[role=dialog] button.accent');
  await waitFor('their text', async () => (await editorText()) === `${START}Theirs.`);
  rmSync(notes);
});

test('the keyboard stays in the pane the writer types in: a chapter beside reloaded from outside, or opened and left while it loads, does not take it', async () => {
  const side = join(novel, '第二章.md');
  const another = join(novel, '第三章.md');
  const ANOTHER = '# 第三章\n\n灯塔。\n';
  writeFileSync(side, '# 第二章\n\n潮水。\n');
  writeFileSync(another, ANOTHER);
  await chapterInEditor();
  desktop.pressKeys('ctrl+backslash');
  await waitFor('the split', () => page('return window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-2", arguments[0]);', side);
  const sideText = () =>
    page("return window.__KESTRANE_PAGE__.editors.editor('pane-2')?.view()?.state.doc.toString() ?? null;");
  await waitFor('the other chapter in pane 2', async () => (await sideText()) === '# 第二章\n\n潮水。\n');
  await program.focusEditorEnd('pane-1');

  // The clean chapter beside is changed by another program while the writer types here.
  writeFileSync(side, '# 第二章\n\n潮水退了。\n');
  await waitFor('the other chapter reloaded', async () => (await sideText()) === '# 第二章\n\n潮水退了。\n');
  // Two frames: the rebuilt editor would have taken the focus in its first.
  await program.painted();
  assert.equal(await inEditor(), true);
  desktop.typeText('z');
  await waitFor('the typing in the writer’s chapter', async () => (await editorText()) === `${START}z`);
  assert.equal(await sideText(), '# 第二章\n\n潮水退了。\n');
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activePaneId;'), 'pane-1');

  // A chapter opened in pane 1, and the writer back in pane 2 before its
  // editor is first drawn: the keys stay in pane 2.
  await page(
    `const p = window.__KESTRANE_PAGE__;
     window.__opened = false;
     p.tabs.openFileInPane('pane-1', arguments[0]).then(() => {
       p.tabs.setActivePane('pane-2');
       const e = p.editors.editor('pane-2');
       e.scrollToPosition(e.view().state.doc.length);
       window.__opened = true;
     });`,
    another,
  );
  await waitFor('the chapter opened and the writer in pane 2', () => page('return window.__opened;'));
  await waitFor('its editor', async () => (await editorText()) === ANOTHER);
  await program.painted();
  assert.equal(await page("return document.activeElement?.closest('[data-pane]')?.dataset.pane ?? null;"), 'pane-2');
  desktop.typeText('y');
  await waitFor('the typing in pane 2', async () => (await sideText()) === '# 第二章\n\n潮水退了。\ny');
  assert.equal(await editorText(), ANOTHER);

  desktop.pressKeys('ctrl+backslash');
  await waitFor('one pane', () => page('return !window.__KESTRANE_PAGE__.tabs.splitActive;'));
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  rmSync(side);
  rmSync(another);
});

test('the caret stays on its words when the chapter reloads from disk: the next letter goes where the writer was typing', async () => {
  await chapterInEditor();
  // Another program adds a line above the caret (a sync, another editor) while the chapter is saved.
  const changed = `> 卷首语\n\n${START}`;
  writeFileSync(chapter, changed);
  await waitFor('the chapter reloaded', async () => (await editorText()) === changed);
  await waitFor('the keyboard in the chapter', inEditor);
  desktop.typeText('z');
  await waitFor('the typing where the caret was', async () => (await editorText()) === `${changed}z`);
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
});

test('the find bar stays open with its query when the chapter reloads from disk, and the keyboard stays where the writer had it', async () => {
  await chapterInEditor();
  const searchField = "document.querySelector('.cm-search [main-field]')";
  desktop.pressKeys('ctrl+f');
  await waitFor('the find bar holding the keyboard', () => page(`return document.activeElement === ${searchField};`));
  desktop.typeText('fo');
  await waitFor('the query typed', () => page(`return ${searchField}?.value === 'fo';`));

  // Another program changes the chapter while the writer types the query.
  const changed = `${START}fog lifted\n`;
  writeFileSync(chapter, changed);
  await waitFor('the chapter reloaded', async () => (await editorText()) === changed);
  await waitFor('the find bar open again with the keyboard in it', () =>
    page(`return document.activeElement === ${searchField};`),
  );
  desktop.typeText('g');
  await waitFor('the query going on', () => page(`return ${searchField}?.value === 'fog';`));
  assert.equal(await editorText(), changed);

  // The same in the replace field: the keyboard goes back there, not to the query.
  const replaceField = "document.querySelector('.cm-search input[name=replace]')";
  await page(`${replaceField}.focus();`);
  desktop.typeText('mi');
  await waitFor('the replacement typed', () => page(`return ${replaceField}.value === 'mi';`));
  const changedAgain = `${changed}mist\n`;
  writeFileSync(chapter, changedAgain);
  await waitFor('the chapter reloaded again', async () => (await editorText()) === changedAgain);
  await waitFor('the keyboard back in the replace field', () =>
    page(`return document.activeElement === ${replaceField};`),
  );
  desktop.typeText('st');
  await waitFor('the replacement going on', () => page(`return ${replaceField}.value === 'mist';`));
  assert.equal(await page(`return ${searchField}.value;`), 'fog');
  await keepScreenshot('writer-focus-find-bar-reloaded.png', program);

  // The keyboard back in the chapter, the bar still open: a reload leaves it there.
  await program.focusEditorEnd('pane-1');
  const again = `${changedAgain}风起。\n`;
  writeFileSync(chapter, again);
  await waitFor('the chapter reloaded a third time', async () => (await editorText()) === again);
  await waitFor('the find bar open with its query', () => page(`return ${searchField}?.value === 'fog';`));
  await waitFor('the keyboard in the chapter', inEditor);
  desktop.pressKeys('ctrl+End');
  desktop.typeText('z');
  await waitFor('the typing in the chapter', async () => (await editorText()) === `${again}z`);
  assert.equal(await page(`return ${searchField}.value;`), 'fog');
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
});

test('the mind map and project search, closed after the chapter reloaded from disk under them, give the keys back to the chapter', async () => {
  const overlays = [
    ['the mind map', 'ctrl+shift+m', '[data-mindmap] [role=dialog]'],
    ['project search', 'ctrl+shift+f', '[role=dialog][aria-label="PROJECT SEARCH"]'],
  ];
  for (const [name, keys, selector] of overlays) {
    await chapterInEditor();
    desktop.pressKeys(keys);
    await waitFor(`${name} holding the keyboard`, () =>
      page('return document.activeElement?.closest(arguments[0]) != null;', selector),
    );
    // Another program changes the chapter while the overlay is open: its editor is built anew.
    const changed = `${START}潮声。\n`;
    writeFileSync(chapter, changed);
    await waitFor('the chapter reloaded', async () => (await editorText()) === changed);
    desktop.pressKeys('Escape');
    await waitFor(`${name} closed`, () => page('return document.querySelector(arguments[0]) === null;', selector));
    await waitFor(`the keyboard back in the chapter after ${name}`, inEditor);
    desktop.typeText('z');
    await waitFor(`the typing in the chapter after ${name}`, async () => (await editorText()) === `${START}z潮声。\n`);
  }
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
});

test('a chapter too large to edit takes the keyboard all the same: the writer moves and selects in it, and typing changes nothing', async () => {
  const big = join(novel, '长卷.md');
  const lines = Array.from({ length: 110_000 }, (_, i) => `第${i + 1}行：守灯人的长卷，lighthouse keeper.`);
  const text = `${lines.join('\n')}\n`;
  writeFileSync(big, text);
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', big);
  await waitFor('the large chapter in its read-only editor', () =>
    page(
      "const v = window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view(); return v ? v.state.readOnly && v.state.doc.length === arguments[0] : false;",
      text.length,
    ),
  );
  await waitFor('the keyboard in it', inEditor);
  desktop.pressKeys('ctrl+End');
  desktop.pressKeys('shift+Up');
  const selected = () =>
    page(
      "const s = window.__KESTRANE_PAGE__.editors.editor('pane-1').view().state; const r = s.selection.main; return s.sliceDoc(r.from, r.to);",
    );
  await waitFor('the last line selected', async () => (await selected()) === `${lines.at(-1)}\n`);
  await keepScreenshot('writer-focus-read-only-chapter.png', program);
  desktop.typeText('x');
  desktop.pressKeys('BackSpace Return');
  desktop.pressKeys('ctrl+Home');
  await waitFor('the caret at the start', () =>
    page("return window.__KESTRANE_PAGE__.editors.editor('pane-1').view().state.selection.main.head === 0;"),
  );
  assert.equal(
    await page("return window.__KESTRANE_PAGE__.editors.editor('pane-1').view().state.doc.length;"),
    text.length,
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), false);
  assert.equal(readFileSync(big, 'utf8'), text);

  // Split into files of its own, told in the program's box, which Return closes.
  await program.session.click('.editor .banner[role=status] button');
  await waitFor('the box on screen', () => desktop.dialogWindows().length === 1);
  await keepScreenshot('writer-focus-split-message.png', desktop);
  await desktop.answerDialog(() => desktop.pressKeys('Return'));
  const chunks = join(novel, '长卷-chunks');
  assert.ok(readdirSync(chunks).length > 1);
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  rmSync(big);
  rmSync(chunks, { recursive: true });
});

test('with 15 tabs open the publish button stays on screen', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  const files = [];
  for (let n = 1; n <= 15; n += 1) {
    const file = join(novel, `第${n}节 很长很长的一个章节名字.md`);
    writeFileSync(file, `# ${n}\n`);
    files.push(file);
  }
  await pageAsync(
    'for (const f of arguments[0]) await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", f);',
    files,
  );
  await waitFor('15 tabs', () =>
    page("return document.querySelectorAll('[data-tab-bar=pane-1] [role=tab]').length === 15;"),
  );
  const box = await page(
    "const b = document.querySelector('[data-tab-bar=pane-1] .share')?.getBoundingClientRect(); return b ? [b.left, b.right, window.innerWidth] : null;",
  );
  await keepScreenshot('writer-focus-many-tabs.png', program);
  assert.ok(box, 'the share button is there');
  assert.ok(box[0] >= 0 && box[1] <= box[2], `the share button at ${box[0]}-${box[1]} of ${box[2]}`);
  // The active (last) tab is scrolled into view too.
  const active = await page(
    "const t = document.querySelector('[data-tab-bar=pane-1] [role=tab][aria-selected=true]').getBoundingClientRect(); const s = document.querySelector('[data-tab-bar=pane-1] .share').getBoundingClientRect(); return t.right <= s.left + 1;",
  );
  assert.equal(active, true);
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  for (const file of files) rmSync(file);
});

test('the language select shows 简体中文 after switching to it, also when the settings open again', async () => {
  const openSettings = async () => {
    await page('if (!window.__KESTRANE_PAGE__.ui.settingsOpen) window.__KESTRANE_PAGE__.ui.toggleSettings();');
    await waitFor('the language select', () => page("return document.querySelector('#settings-language') !== null;"));
  };
  const shown = () =>
    page(
      "const s = document.querySelector('#settings-language'); return [s.value, s.selectedOptions[0]?.textContent.trim()];",
    );
  await openSettings();
  // The writer picks 简体中文 in the select.
  // The writer picks 简体中文 in the select's own list, with the keyboard.
  await program.session.click('#settings-language');
  await waitFor(
    'the list of languages',
    () => desktop.dialogWindows().length > 0 || page("return document.activeElement?.id === 'settings-language';"),
  );
  desktop.pressKeys('Down');
  desktop.pressKeys('Return');
  await waitFor('the interface in Chinese', () =>
    page("return document.querySelector('.settings')?.textContent.includes('设置') === true;"),
  );
  // The select is drawn anew with the new language (the screenshot shows 简体中文, not English).
  await waitFor('the select drawn again', () => page("return document.activeElement?.id === 'settings-language';"));
  assert.deepEqual(await shown(), ['zh-CN', '简体中文']);
  await keepScreenshot('writer-focus-language.png', program);
  await page('window.__KESTRANE_PAGE__.ui.toggleSettings();');
  await waitFor('the settings closed', () => page("return document.querySelector('#settings-language') === null;"));
  await openSettings();
  assert.deepEqual(await shown(), ['zh-CN', '简体中文']);
  await page(
    "const s = document.querySelector('#settings-language'); s.value = 'en'; s.dispatchEvent(new Event('change', { bubbles: true }));",
  );
  await waitFor('English again', () =>
    page("return document.querySelector('.settings')?.textContent.includes('Settings') === true;"),
  );
  await page('window.__KESTRANE_PAGE__.ui.toggleSettings();');
});
