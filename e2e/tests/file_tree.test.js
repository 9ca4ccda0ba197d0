import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  appendFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { openProjectIn, programForTests, programOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The project tree, tabs and panes of the real program, driven from the
// keyboard as a writer would, with changes made to the files from outside.

const KEY = {
  Enter: '\uE007',
  Escape: '\uE00C',
  F2: '\uE032',
  Delete: '\uE017',
  Up: '\uE013',
  Down: '\uE015',
  Right: '\uE014',
  End: '\uE010',
  Shift: '\uE008',
  F10: '\uE03A',
};

function makeProject() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-tree-'));
  writeFileSync(join(dir, 'chapter.md'), '# Chapter\n\nThe first line.\n');
  writeFileSync(join(dir, 'chapter 2.md'), '# Second\n');
  mkdirSync(join(dir, 'notes', 'old'), { recursive: true });
  writeFileSync(join(dir, 'notes', 'idea.md'), 'An idea.\n');
  writeFileSync(join(dir, 'cover.png'), 'not really a picture');
  return dir;
}

/** Presses keys one after the other; a string of several characters is typed. */
async function press(program, ...keys) {
  const actions = [];
  for (const key of keys) {
    if (key.startsWith('shift+')) {
      const inner = key.slice(6);
      actions.push(
        { type: 'keyDown', value: KEY.Shift },
        { type: 'keyDown', value: inner },
        { type: 'keyUp', value: inner },
        { type: 'keyUp', value: KEY.Shift },
      );
      continue;
    }
    for (const char of KEY[key] ? [KEY[key]] : [...key])
      actions.push({ type: 'keyDown', value: char }, { type: 'keyUp', value: char });
  }
  await program.session.keys(actions);
}

const page = (program, script, ...args) => program.session.execute(script, ...args);
// Focuses the row of `path` once the tree lists it (a new file's row comes with the next listing).
const focusRow = (program, path) =>
  waitFor(`the row of ${path}`, () =>
    page(
      program,
      'const row = document.querySelector(`[data-path="${arguments[0]}"]`); row?.focus(); return row !== null && document.activeElement === row;',
      path,
    ),
  );
const rowPaths = (program) =>
  page(program, "return [...document.querySelectorAll('[role=treeitem]')].map((row) => row.dataset.path);");
const tabNames = (program, pane = 'pane-1') =>
  page(
    program,
    'return [...document.querySelectorAll(`[data-tab-bar="${arguments[0]}"] [role=tab]`)].map((tab) => tab.textContent.replace("✕", "").trim());',
    pane,
  );
// The text the pane's live editor shows (null until its editor is built).
const paneText = (program, pane = 'pane-1') =>
  page(
    program,
    'return window.__KESTRANE_PAGE__.editors.editor(arguments[0])?.view()?.state.doc.toString() ?? null;',
    pane,
  );
const notices = (program) =>
  page(program, "return [...document.querySelectorAll('.notice')].map((n) => n.textContent.replace('✕', '').trim());");
const dismissNotices = (program) => page(program, 'window.__KESTRANE_PAGE__.notices.reset();');

/** A file just opened gives the keyboard to its editor a frame later; wait for that before going back to the tree. */
const editorFocused = (program) =>
  waitFor('the editor to take the keyboard', () =>
    page(program, "return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );

/**
 * Opens the chapter `path` (written as "# <name>"), lets `change` take it
 * away outside, and checks that its tab keeps the text, unsaved, and the
 * writer is told it was deleted.
 */
async function goneKeepsItsText(program, name, path, change) {
  await page(
    program,
    'const p = window.__KESTRANE_PAGE__; p.tabs.openFileInPane(p.tabs.activePaneId, arguments[0]);',
    path,
  );
  await waitFor(`the tab of ${name}`, () =>
    page(program, 'return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]) != null;', path),
  );
  await dismissNotices(program);
  change();
  await waitFor(`the message for ${name}`, async () =>
    (await notices(program)).some((n) => n.startsWith(`${name}.md was deleted outside Kestrane`)),
  );
  assert.deepEqual(
    await page(
      program,
      'const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]); return [t.content, t.isDirty];',
      path,
    ),
    [`# ${name}\n`, true],
    name,
  );
}

/** Closes the tab of `path` as if its text were saved. */
async function closeAsSaved(program, path) {
  await page(
    program,
    'const tabs = window.__KESTRANE_PAGE__.tabs; const t = tabs.findByPath(arguments[0]); t.doc.markClean(); tabs.closeTab(t.id);',
    path,
  );
}

/** Opens the entry menu of a row from the keyboard and chooses the item labelled `label`. */
async function chooseFromMenu(program, path, label) {
  // A file just opened hands the keyboard to its editor a frame later; if that
  // took the key press, focus the row again and ask once more.
  let labels = null;
  for (let attempt = 0; attempt < 3 && labels === null; attempt++) {
    await focusRow(program, path);
    await press(program, `shift+${KEY.F10}`);
    labels = await waitFor(
      'the entry menu',
      async () => {
        const items = await page(
          program,
          "return [...document.querySelectorAll('[role=menu] [role=menuitem]')].map((b) => b.textContent.trim());",
        );
        return items.length > 0 ? items : null;
      },
      { timeoutMs: 3_000 },
    ).catch(() => null);
  }
  assert.ok(labels, 'the entry menu opened');
  const index = labels.indexOf(label);
  assert.ok(index >= 0, `${label} in ${labels}`);
  await press(program, ...Array(index).fill('Down'), 'Enter');
}

describe('the file tree on a project', () => {
  const boxes = mkdtempSync(join(tmpdir(), 'kestrane-e2e-tree-boxes-'));
  const dialogLog = join(boxes, 'boxes.jsonl');
  after(() => rmSync(boxes, { recursive: true, force: true }));
  /** What the last of the program's message boxes said. */
  const lastBox = () => JSON.parse(readFileSync(dialogLog, 'utf8').trim().split('\n').at(-1));
  const shared = programOnProject(makeProject, 'chapter.md', { env: { KESTRANE_TEST_DIALOG_LOG: dialogLog } });
  let program;
  let dir;
  before(() => ({ program, dir } = shared));

  test('lists folders first in number order, dims other files, and opens a file in a tab', async () => {
    // Numbered names come before names without a number.
    assert.deepEqual(
      await rowPaths(program),
      ['notes', 'chapter 2.md', 'chapter.md', 'cover.png'].map((name) => join(dir, name)),
    );
    assert.equal(
      await page(program, `return document.querySelector('[data-path="${join(dir, 'cover.png')}"]').draggable;`),
      false,
    );
    await program.session.click(`[data-path="${join(dir, 'chapter.md')}"]`);
    await waitFor('the tab', async () => (await paneText(program)) === '# Chapter\n\nThe first line.\n');
    assert.deepEqual(await tabNames(program), ['chapter.md']);
    await editorFocused(program);
    // A folder opens from the keyboard.
    await focusRow(program, join(dir, 'notes'));
    await press(program, 'Right');
    await waitFor('the folder to open', async () => (await rowPaths(program)).includes(join(dir, 'notes', 'idea.md')));
    await chooseFromMenu(program, join(dir, 'notes'), 'Move to…');
    await waitFor('the palette', () =>
      page(program, "return document.activeElement?.placeholder === 'Type a folder name…';"),
    );
    await press(program, 'Escape');
    await waitFor('the palette to close', () =>
      page(program, "return document.querySelector('[role=listbox]') === null;"),
    );
    await focusRow(program, join(dir, 'notes'));
    await press(program, `shift+${KEY.F10}`);
    await waitFor('the entry menu', () => page(program, "return document.querySelector('[role=menu]') !== null;"));
    await keepScreenshot('file-tree-menu.png', program);
    await press(program, 'Escape');
    await waitFor('the menu to close', () => page(program, "return document.querySelector('[role=menu]') === null;"));

    // The same menu in Chinese.
    await program.session.executeAsync(
      "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
    );
    await focusRow(program, join(dir, 'notes'));
    await press(program, `shift+${KEY.F10}`);
    const labels = await waitFor('the Chinese menu', () =>
      page(
        program,
        "return [...document.querySelectorAll('[role=menu] [role=menuitem]')].map((b) => b.textContent.trim());",
      ),
    );
    assert.deepEqual(labels.slice(-3), ['移动到…', '重命名', '删除']);
    await keepScreenshot('file-tree-menu-chinese.png', program);
    await press(program, 'Escape');
    await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
  });

  test('a right click on a row only shows its menu; a folder clicked open shows an open arrow', async () => {
    const rightClick = async (path) => {
      await program.session.click(`[data-path="${path}"] .name`, { button: 2 });
      await waitFor('the entry menu', () => page(program, "return document.querySelector('[role=menu]') !== null;"));
      await press(program, 'Escape');
      await waitFor('the menu to close', () => page(program, "return document.querySelector('[role=menu]') === null;"));
    };
    const old = join(dir, 'notes', 'old');
    const folderOpen = (path) =>
      page(program, 'return window.__KESTRANE_PAGE__.tree.findFolder(arguments[0])?.expanded ?? null;', path);
    await page(program, 'return window.__KESTRANE_PAGE__.tree.expandFolder(arguments[0]);', join(dir, 'notes'));
    await waitFor('the folder listed', async () => (await rowPaths(program)).includes(old));
    const tabsBefore = await tabNames(program);
    await rightClick(join(dir, 'chapter 2.md'));
    await rightClick(old);
    // A left click then opens a file: by the time its tab shows, a file opened by the right click would have too.
    await program.session.click(`[data-path="${join(dir, 'notes', 'idea.md')}"]`);
    await waitFor('the tab', async () => (await tabNames(program)).includes('idea.md'));
    assert.deepEqual(await tabNames(program), [...tabsBefore, 'idea.md']);
    assert.equal(await folderOpen(old), false);

    await program.session.click(`[data-path="${old}"] .chevron`);
    await waitFor('the open arrow', () =>
      page(
        program,
        'const row = document.querySelector(`[data-path="${arguments[0]}"]`); return row.getAttribute("aria-expanded") === "true" && row.querySelector(".chevron.open") !== null;',
        old,
      ),
    );
    await program.session.click(`[data-path="${old}"]`);
    await waitFor('the closed arrow', () =>
      page(
        program,
        'const row = document.querySelector(`[data-path="${arguments[0]}"]`); return row.getAttribute("aria-expanded") === "false" && row.querySelector(".chevron.open") === null;',
        old,
      ),
    );
  });

  test('creates, renames, moves and deletes through the tree from the keyboard', async () => {
    await program.session.click('button[aria-label="New File"]');
    await waitFor('the new-file field', () =>
      page(program, "return document.activeElement?.classList.contains('create');"),
    );
    await press(program, 'draft', 'Enter');
    const draft = join(dir, 'draft.md');
    await waitFor(
      'the new file, open in a tab',
      async () => existsSync(draft) && (await tabNames(program)).includes('draft.md'),
    );
    await editorFocused(program);

    await focusRow(program, draft);
    await press(program, 'F2');
    await waitFor('the rename field', () =>
      page(program, "return document.activeElement?.classList.contains('rename');"),
    );
    await press(program, 'scene', 'Enter');
    const scene = join(dir, 'scene.md');
    await waitFor(
      'the rename on disk and in the tab',
      async () => existsSync(scene) && !existsSync(draft) && (await tabNames(program)).includes('scene.md'),
    );

    await chooseFromMenu(program, scene, 'Move to…');
    await waitFor('the palette', () =>
      page(program, "return document.activeElement?.placeholder === 'Type a folder name…';"),
    );
    await keepScreenshot('move-palette.png', program);
    await press(program, 'old', 'Enter');
    const moved = join(dir, 'notes', 'old', 'scene.md');
    await waitFor(
      'the move on disk and in the tab',
      async () =>
        existsSync(moved) &&
        (await page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath;')) === moved,
    );

    await focusRow(program, join(dir, 'notes', 'old'));
    await press(program, 'Right');
    await waitFor('the moved file in the tree', async () => (await rowPaths(program)).includes(moved));
    // The program's own question, its button named for what it does; Escape keeps the file.
    const desktop = desktopOf(program);
    await focusRow(program, moved);
    await press(program, 'Delete');
    await waitFor('the question on screen', () => desktop.dialogWindows().length === 1);
    assert.deepEqual(lastBox(), {
      title: 'Delete',
      message: 'Delete "scene.md"? This cannot be undone.',
      ok: 'Delete',
      cancel: 'Cancel',
    });
    await keepScreenshot('tree-delete-question.png', desktop);
    await desktop.answerDialog(() => desktop.pressKeys('Escape'));
    assert.equal(existsSync(moved), true);
    await waitFor('the row focused again', () =>
      page(program, 'return document.activeElement?.dataset.path === arguments[0];', moved),
    );
    // A key typed on the way answers nothing; Shift+Tab reaches Delete.
    await press(program, 'Delete');
    await desktop.answerDialog(() => desktop.pressKeys('Return shift+Tab Return'));
    await waitFor(
      'the deletion on disk, in the tree and in the tabs',
      async () =>
        !existsSync(moved) &&
        !(await rowPaths(program)).includes(moved) &&
        !(await tabNames(program)).includes('scene.md'),
    );
  });

  test('refuses bad names and a folder dropped into itself with a message, and changes nothing', async () => {
    await dismissNotices(program);
    const chapter = join(dir, 'chapter.md');
    await focusRow(program, chapter);
    await press(program, 'F2');
    await waitFor('the rename field', () =>
      page(program, "return document.activeElement?.classList.contains('rename');"),
    );
    await press(program, 'a/b', 'Enter');
    await focusRow(program, chapter);
    await press(program, 'F2');
    await waitFor('the rename field', () =>
      page(program, "return document.activeElement?.classList.contains('rename');"),
    );
    await press(program, 'chapter 2', 'Enter');
    const shown = await waitFor('two messages', async () =>
      (await notices(program)).length === 2 ? notices(program) : null,
    );
    assert.equal(shown[0], '"a/b.md" cannot be used as a name: names cannot contain "/", "\\" or a NUL character.');
    assert.equal(shown[1], `Could not rename chapter.md. Already exists: ${join(dir, 'chapter 2.md')}`);
    assert.equal(readFileSync(join(dir, 'chapter 2.md'), 'utf8'), '# Second\n');
    assert.ok(existsSync(chapter));
    await keepScreenshot('file-tree-bad-name.png', program);

    // A folder dragged over one of its own subfolders is refused and dropping does nothing.
    const refused = await page(
      program,
      `const [from, to] = arguments;
       const row = (path) => document.querySelector('[data-path="' + path + '"]');
       const data = new DataTransfer();
       row(from).dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
       const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
       row(to).dispatchEvent(over);
       row(to).dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
       return { accepted: over.defaultPrevented, types: [...data.types] };`,
      join(dir, 'notes'),
      join(dir, 'notes', 'old'),
    );
    assert.deepEqual(refused, { accepted: false, types: ['application/x-kestrane-path', 'text/plain'] });
    assert.ok(existsSync(join(dir, 'notes', 'old')));
    // A file dropped on a folder moves there.
    const idea = join(dir, 'notes', 'idea.md');
    await page(
      program,
      `const [from, to] = arguments;
       const row = (path) => document.querySelector('[data-path="' + path + '"]');
       const data = new DataTransfer();
       row(from).dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
       row(to).dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
       row(to).dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));`,
      idea,
      join(dir, 'notes', 'old'),
    );
    await waitFor(
      'the dropped file to move',
      () => existsSync(join(dir, 'notes', 'old', 'idea.md')) && !existsSync(idea),
    );
  });
  // Keys sent before a menu has settled its focus would go to what had it before.
  const menuHasKeyboard = () => page(program, "return !!document.activeElement?.closest('[role=menu]');");
  test('sorts by the chosen order and keeps it in the settings; hidden files show on request', async () => {
    await program.session.click('button.sort-button');
    const modes = await waitFor('the sort menu', () =>
      page(
        program,
        "return [...document.querySelectorAll('[role=menu] [role=menuitemradio]')].map((b) => b.textContent.trim());",
      ),
    );
    assert.deepEqual(modes, [
      '✓ Number (1 → N)',
      'Number (N → 1)',
      'Name (A → Z)',
      'Name (Z → A)',
      'Modified (newest)',
      'Modified (oldest)',
      'Created (newest)',
      'Created (oldest)',
    ]);
    await waitFor('the sort menu holding the keyboard', menuHasKeyboard);
    await press(program, 'Down', 'Down', 'Down', 'Enter');
    const descending = ['cover.png', 'chapter.md', 'chapter 2.md'].map((name) => join(dir, name)).join();
    await waitFor(
      'the rows in name order, descending',
      async () => (await rowPaths(program)).slice(-3).join() === descending,
    );
    const settings = JSON.parse(readFileSync(join(program.home, '.kestrane', 'settings.json'), 'utf8'));
    assert.equal(settings.view.sort_mode, 'name-desc');
    await keepScreenshot('file-tree-sorted.png', program);

    writeFileSync(join(dir, '.secret.md'), '');
    await program.session.click('button.header-menu-button');
    await waitFor('the view menu', () => page(program, "return document.querySelector('[role=menu]') !== null;"));
    await waitFor('the view menu holding the keyboard', menuHasKeyboard);
    const labels = await page(
      program,
      "return [...document.querySelectorAll('[role=menu] [role=menuitem]')].map((b) => b.textContent.trim());",
    );
    assert.equal(labels.at(-1), 'Show hidden files');
    await press(program, 'End', 'Enter');
    await waitFor('the dot-file at the root', async () => (await rowPaths(program)).includes(join(dir, '.secret.md')));
  });
});

describe('outside changes, panes and windows', () => {
  const shared = programOnProject(makeProject);
  let program;
  let dir;
  before(() => ({ program, dir } = shared));

  const chapterTab = () =>
    page(
      program,
      'const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]); return t && { content: t.content, isDirty: t.isDirty, version: t.version };',
      join(dir, 'chapter.md'),
    );
  // Replaces the chapter's text in its editor, as typing would.
  const makeDirty = (text) =>
    page(
      program,
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view(); view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } });',
      text,
    );
  const dialogText = () => page(program, "return document.querySelector('[role=dialog]')?.textContent ?? null;");

  test('an outside append reloads a clean tab, in both panes of the same file', async () => {
    const chapter = join(dir, 'chapter.md');
    await program.session.click(`[data-path="${chapter}"]`);
    await waitFor('the tab', () => paneText(program));
    await editorFocused(program);
    await chooseFromMenu(program, chapter, 'Open in Other Pane');
    await waitFor(
      'the second pane',
      async () => (await paneText(program, 'pane-2')) === (await paneText(program, 'pane-1')),
    );
    appendFileSync(chapter, 'Written elsewhere.\n');
    const expected = '# Chapter\n\nThe first line.\nWritten elsewhere.\n';
    await waitFor(
      'both panes to reload',
      async () => (await paneText(program, 'pane-1')) === expected && (await paneText(program, 'pane-2')) === expected,
    );
    // Taken by the editors as a step to undo, not built anew (its version stays).
    assert.deepEqual(await chapterTab(), { content: expected, isDirty: false, version: 0 });
  });

  test('an outside change to a dirty tab asks; Load Theirs takes the file, Keep Mine writes the tab', async () => {
    const chapter = join(dir, 'chapter.md');
    await makeDirty('My version.\n');
    appendFileSync(chapter, 'Theirs.\n');
    await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
    assert.match(await dialogText(), /File chapter\.md was changed externally\. You have unsaved changes\./);
    await keepScreenshot('conflict-dialog.png', program);
    await program.session.click('[role=dialog] button.accent');
    await waitFor(
      'the file’s text in the tab',
      async () => (await chapterTab()).content.endsWith('Theirs.\n') && (await dialogText()) === null,
    );
    assert.equal((await chapterTab()).isDirty, false);

    await makeDirty('Mine after all.\n');
    appendFileSync(chapter, 'Theirs again.\n');
    await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
    await program.session.click('[role=dialog] button.keep');
    await waitFor(
      'the tab written to disk',
      async () => readFileSync(chapter, 'utf8') === 'Mine after all.\n' && !(await chapterTab()).isDirty,
    );
    assert.equal(await dialogText(), null);
  });

  test('Load Theirs with the chapter in both panes is taken back by Ctrl+Z in the pane the writer is in', async () => {
    const chapter = join(dir, 'chapter.md');
    await program.session.click('[data-pane="pane-2"] .cm-content');
    await waitFor('the second pane active', () =>
      page(program, 'return window.__KESTRANE_PAGE__.tabs.activePaneId === "pane-2";'),
    );
    // Ctrl+End, then the writer's words.
    await program.session.keys([
      { type: 'keyDown', value: '\uE009' },
      { type: 'keyDown', value: KEY.End },
      { type: 'keyUp', value: KEY.End },
      { type: 'keyUp', value: '\uE009' },
    ]);
    await press(program, 'And mine.');
    const mine = await waitFor('the typing in both panes', async () => {
      const text = await paneText(program, 'pane-2');
      return text.endsWith('And mine.') && text === (await paneText(program, 'pane-1')) && text;
    });
    writeFileSync(chapter, 'Theirs.\n');
    await waitFor('the conflict dialog', async () => (await dialogText())?.includes('External Change Detected'));
    await program.session.click('[role=dialog] button.accent');
    await waitFor('their text in both panes', async () => (await paneText(program, 'pane-1')) === 'Theirs.\n');
    await waitFor('the keyboard back in the second pane’s editor', () =>
      page(
        program,
        "const at = document.activeElement; return at?.classList.contains('cm-content') && at.closest('[data-pane]')?.dataset.pane === 'pane-2';",
      ),
    );
    await program.session.keys([
      { type: 'keyDown', value: '\uE009' },
      { type: 'keyDown', value: 'z' },
      { type: 'keyUp', value: 'z' },
      { type: 'keyUp', value: '\uE009' },
    ]);
    await waitFor(
      'the writer’s text back in both panes',
      async () => (await paneText(program, 'pane-2')) === mine && (await paneText(program, 'pane-1')) === mine,
    );
    assert.equal((await chapterTab()).isDirty, true);
    await page(
      program,
      'const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]); window.__KESTRANE_PAGE__.tabs.saver.save(t.doc);',
      chapter,
    );
    await waitFor('the chapter saved', async () => readFileSync(chapter, 'utf8') === mine);
  });

  test('a chapter a folder, a link or a named pipe took the place of keeps its text, unsaved, as a deleted one', async () => {
    const outside = mkdtempSync(join(tmpdir(), 'kestrane-elsewhere-'));
    const elsewhere = join(outside, 'elsewhere.md');
    writeFileSync(elsewhere, 'Not a chapter of this project.\n');
    const cases = [
      ['a folder', (path) => mkdirSync(path)],
      ['a link out of the project', (path) => symlinkSync(elsewhere, path)],
      // The tree lists these as entries of their own size, and the watcher sees no file changed.
      ['a link to nothing', (path) => symlinkSync(join(outside, 'nothing.md'), path)],
      ['a link to a folder', (path) => symlinkSync(outside, path)],
      ['a named pipe', (path) => execFileSync('mkfifo', [path])],
    ];
    for (const [name, replace] of cases) {
      const path = join(dir, `${name}.md`);
      writeFileSync(path, `# ${name}\n`);
      await goneKeepsItsText(program, name, path, () => (rmSync(path), replace(path)));
      await closeAsSaved(program, path);
      rmSync(path, { recursive: true });
    }
    rmSync(outside, { recursive: true });
  });

  test('a chapter open from a folder the tree never listed keeps its text, unsaved, when it goes from there', async () => {
    const drafts = join(dir, 'drafts');
    mkdirSync(drafts);
    const cases = [
      ['deleted', (path) => rmSync(path)],
      ['a folder in its place', (path) => (rmSync(path), mkdirSync(path))],
      ['gone with its folder', () => rmSync(drafts, { recursive: true })],
    ];
    for (const [name, change] of cases) {
      const path = join(drafts, `${name}.md`);
      writeFileSync(path, `# ${name}\n`);
      await goneKeepsItsText(program, name, path, () => change(path));
      // The tree never listed the folder.
      assert.equal(
        await page(program, 'return window.__KESTRANE_PAGE__.tree.findFolder(arguments[0])?.children;', drafts),
        null,
      );
      await closeAsSaved(program, path);
    }
  });

  test('a chapter deleted outside, closed unsaved, then made again and opened anew keeps its text when it goes again', async () => {
    const path = join(dir, 'again.md');
    const shown = () => page(program, 'return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', path);
    for (const round of [1, 2]) {
      writeFileSync(path, '# again\n');
      // The tree shows it: the window saw it made while no tab had it open.
      await waitFor(`the row of the file, round ${round}`, shown);
      await goneKeepsItsText(program, 'again', path, () => rmSync(path));
      await closeAsSaved(program, path);
      await waitFor('the row gone', async () => !(await shown()));
    }
  });

  test('a chapter deleted outside and saved back keeps its text when it goes again at once', async () => {
    const path = join(dir, 'back.md');
    writeFileSync(path, '# back\n');
    await goneKeepsItsText(program, 'back', path, () => rmSync(path));
    await dismissNotices(program);
    assert.equal(
      await program.runAsync(
        'const p = window.__KESTRANE_PAGE__; return (await p.tabs.saver.save(p.tabs.findByPath(arguments[0]).doc)).ok;',
        path,
      ),
      true,
    );
    // Deleted once more at once, as a sync does: the watcher tells of the save and the deletion together.
    rmSync(path);
    await waitFor('the message again', async () =>
      (await notices(program)).some((n) => n.startsWith('back.md was deleted outside Kestrane')),
    );
    assert.deepEqual(
      await page(
        program,
        'const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]); return [t.content, t.isDirty];',
        path,
      ),
      ['# back\n', true],
    );
    await closeAsSaved(program, path);
  });

  test('a folder deleted while a question about its unsaved chapter came takes the question along', async () => {
    const desktop = desktopOf(program);
    const folder = join(dir, 'book');
    const [one, two] = [join(folder, 'one.md'), join(folder, 'two.md')];
    mkdirSync(folder);
    writeFileSync(one, 'One.\n');
    writeFileSync(two, 'Two.\n');
    await page(program, 'return window.__KESTRANE_PAGE__.tree.refreshFolder(arguments[0]);', dir);
    await page(program, 'return window.__KESTRANE_PAGE__.tree.expandFolder(arguments[0]).then(() => true);', folder);
    // Each chapter unsaved, one in each pane.
    await page(program, "window.__KESTRANE_PAGE__.tabs.setActivePane('pane-1');");
    await program.session.click(`[data-path="${one}"]`);
    await waitFor('the first chapter in pane 1', async () => (await paneText(program)) === 'One.\n');
    await chooseFromMenu(program, two, 'Open in Other Pane');
    await waitFor('the second chapter in pane 2', async () => (await paneText(program, 'pane-2')) === 'Two.\n');
    for (const pane of ['pane-1', 'pane-2'])
      await page(
        program,
        "window.__KESTRANE_PAGE__.editors.editor(arguments[0]).view().dispatch({ changes: { from: 0, insert: 'Mine. ' } });",
        pane,
      );
    await waitFor('both chapters unsaved', () =>
      page(
        program,
        'return arguments[0].every((path) => window.__KESTRANE_PAGE__.tabs.findByPath(path)?.isDirty === true);',
        [one, two],
      ),
    );
    await focusRow(program, folder);
    await press(program, 'Delete');
    await waitFor('the question on screen', () => desktop.dialogWindows().length === 1);
    // Another program changes a chapter while the box is open: the window asks about it.
    appendFileSync(two, 'Theirs.\n');
    await waitFor('the conflict question', async () => (await dialogText())?.includes('two.md was changed externally'));
    await desktop.answerDialog(() => desktop.pressKeys('shift+Tab Return'));
    await waitFor('the folder gone', () => !existsSync(folder));
    // No question is left about a chapter the writer deleted, and the tree still takes the keyboard.
    await waitFor('the question gone, a row focused', () =>
      page(
        program,
        "return document.querySelector('[role=dialog]') === null && document.activeElement?.getAttribute('role') === 'treeitem';",
      ),
    );
    await keepScreenshot('tree-delete-during-question.png', program);
    assert.deepEqual(
      await page(
        program,
        'return window.__KESTRANE_PAGE__.tabs.allTabs.filter((t) => t.filePath.startsWith(arguments[0])).length;',
        folder + '/',
      ),
      0,
    );
    const focused = await page(program, 'return document.activeElement.dataset.path;');
    await press(program, 'Down');
    await waitFor('the next row focused', () =>
      page(
        program,
        "return document.activeElement?.getAttribute('role') === 'treeitem' && document.activeElement.dataset.path !== arguments[0];",
        focused,
      ),
    );
  });

  test('a file deleted outside keeps its text, unsaved, and a removed project folder is reported', async () => {
    const second = join(dir, 'chapter 2.md');
    await program.session.click(`[data-path="${second}"]`);
    await waitFor('the tab', async () => (await paneText(program, 'pane-2')) === '# Second\n');
    await dismissNotices(program);
    rmSync(second);
    await waitFor('the message', async () =>
      (await notices(program)).some((n) => n.startsWith('chapter 2.md was deleted outside Kestrane')),
    );
    assert.deepEqual(
      await page(
        program,
        'const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]); return [t.content, t.isDirty];',
        second,
      ),
      ['# Second\n', true],
    );
    rmSync(dir, { recursive: true, force: true });
    await waitFor('the project message', async () =>
      (await notices(program)).some((n) => n.startsWith(`The project folder ${dir} was removed`)),
    );
    await keepScreenshot('project-removed.png', program);
  });
});

// These tests share one program: each opens the windows it needs and a
// project of its own, and leaves the program as it found it, one window on
// the welcome screen.
describe('two windows on one project, a long tab bar and a long tree', () => {
  const shared = programForTests();
  let mainWindow;
  before(async () => {
    mainWindow = await shared.program.session.command('GET', '/window');
  });

  /** Closes every window but the first (their tabs discarded) and closes the first one's tabs and project. */
  async function backToOneWindow(program) {
    const drop = 'const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.project.close();';
    for (const handle of await program.session.command('GET', '/window/handles')) {
      if (handle === mainWindow) continue;
      await program.session.command('POST', '/window', { handle });
      await program.session.execute(drop);
      await program.session.command('DELETE', '/window');
    }
    await program.session.command('POST', '/window', { handle: mainWindow });
    await program.session.execute(drop);
    await waitFor('the welcome screen', () =>
      program.session.execute("return document.querySelector('.welcome-screen') !== null;"),
    );
  }

  test('two windows on one project follow each other’s renames', async () => {
    const dir = makeProject();
    const { program } = shared;
    try {
      await program.waitForPage();
      const mainHandle = await program.session.command('GET', '/window');
      const { handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' });
      await program.session.command('POST', '/window', { handle: otherHandle });
      await program.waitForPage();
      await openProjectIn(program, dir);
      await program.session.click(`[data-path="${join(dir, 'chapter.md')}"]`);
      await waitFor('the tab in the second window', async () => (await tabNames(program)).includes('chapter.md'));

      await program.session.command('POST', '/window', { handle: mainHandle });
      await openProjectIn(program, dir);
      await focusRow(program, join(dir, 'chapter.md'));
      await press(program, 'F2');
      await waitFor('the rename field', () =>
        page(program, "return document.activeElement?.classList.contains('rename');"),
      );
      await press(program, 'opening', 'Enter');
      await waitFor('the rename on disk', () => existsSync(join(dir, 'opening.md')));

      await program.session.command('POST', '/window', { handle: otherHandle });
      await waitFor('the other window to follow', async () => (await tabNames(program)).includes('opening.md'));
      assert.equal(
        await page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab.filePath;'),
        join(dir, 'opening.md'),
      );
      await waitFor('its tree too', async () => (await rowPaths(program)).includes(join(dir, 'opening.md')));
    } finally {
      await backToOneWindow(program);
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a save in one window reaches the other window that has the file open; its unsaved edits are asked about', async () => {
    const dir = makeProject();
    const chapter = join(dir, 'chapter.md');
    const { program } = shared;
    const Control = '\uE009';
    const tab = () =>
      page(
        program,
        'const t = window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]); return t && { content: t.content, isDirty: t.isDirty };',
        chapter,
      );
    const dialogText = () => page(program, "return document.querySelector('[role=dialog]')?.textContent ?? null;");
    // Replaces the chapter's text in the editor as typing would, then saves with the keyboard when asked.
    const type = (text) =>
      page(
        program,
        'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view(); view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] } }); view.focus();',
        text,
      );
    const typeAndSave = async (text) => {
      await type(text);
      await program.session.click('.cm-content');
      await program.session.chords([Control, 's']);
      await waitFor('the save on disk', () => readFileSync(chapter, 'utf8') === text);
    };
    try {
      await program.waitForPage();
      const first = await program.session.command('GET', '/window');
      const { handle: second } = await program.session.command('POST', '/window/new', { type: 'window' });
      const to = (handle) => program.session.command('POST', '/window', { handle });
      for (const handle of [second, first]) {
        await to(handle);
        await program.waitForPage();
        await openProjectIn(program, dir);
        await program.session.click(`[data-path="${chapter}"]`);
        await waitFor(
          'the chapter in its editor',
          async () => (await paneText(program)) === '# Chapter\n\nThe first line.\n',
        );
      }

      // The first window saves: the second, clean, takes the new text.
      await typeAndSave('# Chapter\n\nSaved in the first window.\n');
      await to(second);
      await waitFor(
        'the second window to take the saved text',
        async () => (await paneText(program)) === '# Chapter\n\nSaved in the first window.\n',
      );
      assert.deepEqual(await tab(), { content: '# Chapter\n\nSaved in the first window.\n', isDirty: false });

      // With unsaved edits in the second window, a save in the first is a question there, never lost.
      await type('Typed in the second window.\n');
      await to(first);
      assert.equal(await dialogText(), null);
      await typeAndSave('Saved again in the first window.\n');
      assert.equal(await dialogText(), null, 'the window that saved is not asked');
      await to(second);
      await waitFor('the question in the second window', async () =>
        (await dialogText())?.includes('External Change Detected'),
      );
      await keepScreenshot('two-windows-conflict.png', program);
      assert.equal(await paneText(program), 'Typed in the second window.\n');
      await program.session.click('[role=dialog] button.keep');
      await waitFor(
        'the second window’s text on disk',
        async () => readFileSync(chapter, 'utf8') === 'Typed in the second window.\n' && !(await tab()).isDirty,
      );
      const copies = readdirSync(dir).filter((name) => name.startsWith('chapter (outside '));
      assert.equal(copies.length, 1, String(readdirSync(dir)));
      assert.equal(readFileSync(join(dir, copies[0]), 'utf8'), 'Saved again in the first window.\n');

      // And the first window, clean, hears of that save in turn.
      await to(first);
      await waitFor(
        'the first window to follow',
        async () => (await paneText(program)) === 'Typed in the second window.\n',
      );
      assert.equal(await dialogText(), null);
    } finally {
      await backToOneWindow(program);
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a snapshot restored in one window reaches the other window: its clean tab takes the text, its dirty tab asks and keeps what was typed', async () => {
    const dir = makeProject();
    const first = join(dir, 'chapter.md');
    const second = join(dir, 'chapter 2.md');
    const { program } = shared;
    const Control = '\uE009';
    const tab = (path) =>
      page(
        program,
        'const tabs = window.__KESTRANE_PAGE__.tabs; const t = tabs.findByPath(arguments[0]); return t && { text: tabs.getView(t.id)?.text() ?? t.content, isDirty: t.isDirty };',
        path,
      );
    const dialogPath = () =>
      page(
        program,
        "return document.querySelector('[role=dialog] [data-conflict-path]')?.dataset.conflictPath ?? null;",
      );
    try {
      await program.waitForPage();
      const restoring = await program.session.command('GET', '/window');
      const { handle: other } = await program.session.command('POST', '/window/new', { type: 'window' });
      const to = (handle) => program.session.command('POST', '/window', { handle });

      // The first window keeps a snapshot of both chapters; both change on disk after it.
      await openProjectIn(program, dir);
      await program.session.chords([Control, KEY.Shift, '3']);
      await waitFor('the snapshot panel', () =>
        page(program, "return document.querySelector('[data-testid=snapshot-name]') !== null;"),
      );
      await program.session.click('[data-testid=snapshot-name]');
      await press(program, 'Both old', 'Enter');
      await waitFor('the snapshot row', () =>
        page(program, "return document.querySelector('.snapshots .row .name')?.textContent === 'Both old';"),
      );
      writeFileSync(first, '# Chapter\n\nRewritten.\n');
      writeFileSync(second, '# Second, rewritten\n');

      // The other window has the first chapter open clean and the second with typing not saved.
      await to(other);
      await program.waitForPage();
      await openProjectIn(program, dir);
      for (const path of [first, second]) {
        assert.equal(
          await program.runAsync(
            'return await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
            path,
          ),
          true,
        );
      }
      await waitFor(
        'the second chapter in the editor',
        async () => (await paneText(program)) === '# Second, rewritten\n',
      );
      await page(
        program,
        'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view(); view.dispatch({ changes: { from: view.state.doc.length, insert: "Typed, not saved.\\n" } });',
      );
      await waitFor('the typing', async () => (await tab(second))?.isDirty === true);
      assert.deepEqual(await tab(first), { text: '# Chapter\n\nRewritten.\n', isDirty: false });

      // The first window restores the snapshot.
      await to(restoring);
      await program.session.click('.snapshots .row button.restore');
      await waitFor('the question', () =>
        page(program, "return document.querySelector('.snapshots .confirm') !== null;"),
      );
      await program.session.click('.snapshots .row button.danger');
      await waitFor(
        'the snapshot on disk',
        () =>
          readFileSync(first, 'utf8') === '# Chapter\n\nThe first line.\n' &&
          readFileSync(second, 'utf8') === '# Second\n',
      );

      await to(other);
      await waitFor('the clean tab to take the restored text', async () => {
        const now = await tab(first);
        return now?.text === '# Chapter\n\nThe first line.\n' && !now.isDirty;
      });
      await waitFor('the question about the dirty tab', async () => (await dialogPath()) === second);
      await keepScreenshot('restore-in-another-window.png', program);
      assert.deepEqual(await tab(second), { text: '# Second, rewritten\nTyped, not saved.\n', isDirty: true });
      await program.session.click('[role=dialog] button.keep');
      await waitFor(
        'the typing on disk',
        async () =>
          readFileSync(second, 'utf8') === '# Second, rewritten\nTyped, not saved.\n' && !(await tab(second)).isDirty,
      );
      const copies = readdirSync(dir).filter((name) => name.startsWith('chapter 2 (outside '));
      assert.equal(copies.length, 1, String(readdirSync(dir)));
      assert.equal(readFileSync(join(dir, copies[0]), 'utf8'), '# Second\n');
    } finally {
      await backToOneWindow(program);
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a long tree fills its list at any window height, and the next project starts at the top of its list', async () => {
    const dirs = [makeProject(), makeProject()];
    for (const dir of dirs) for (let i = 1; i <= 150; i++) writeFileSync(join(dir, `part ${i}.md`), 'Text.\n');
    const { program } = shared;
    // The list's scroll position, its first row drawn, and whether the rows drawn reach its foot.
    const list = () =>
      page(
        program,
        `const list = document.querySelector('.sidebar-tree .list');
         const rows = [...list.querySelectorAll('[role=treeitem]')];
         const foot = list.getBoundingClientRect().bottom;
         return { top: list.scrollTop, first: rows[0]?.dataset.path ?? null, filled: rows.length > 0 && rows.at(-1).getBoundingClientRect().bottom >= foot };`,
      );
    const rect = await program.session.windowRect();
    try {
      await program.waitForPage();
      // The tree shows first in a low window, then the window grows and shrinks: the rows follow the list's height.
      const resize = async (height) => {
        await program.session.command('POST', '/window/rect', { width: rect.width, height });
        await waitFor(
          `the window ${height} pixels high`,
          async () => (await page(program, 'return window.outerHeight;')) === height,
        );
      };
      await resize(rect.height - 400);
      await openProjectIn(program, dirs[0], 'notes');
      await waitFor('rows down to the foot of the list', async () => (await list()).filled);
      for (const height of [rect.height, rect.height - 200]) {
        await resize(height);
        await waitFor(`rows down to the foot of the list at ${height} pixels`, async () => (await list()).filled);
      }
      await page(program, "document.querySelector('.sidebar-tree .list').scrollTop = 2000;");
      await waitFor('the rows further down drawn', async () => (await list()).first !== join(dirs[0], 'notes'));
      await page(program, 'window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', dirs[1]);
      const shown = await waitFor('the next project in the tree', async () => {
        const now = await list();
        return now.first?.startsWith(dirs[1]) ? now : null;
      });
      assert.equal(shown.top, 0);
      assert.equal(shown.first, join(dirs[1], 'notes'));
      assert.ok(shown.filled);
    } finally {
      await program.session.command('POST', '/window/rect', { width: rect.width, height: rect.height });
      await backToOneWindow(program);
      for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
    }
  });

  test('with more tabs than the bar shows, the active tab is scrolled into view', async () => {
    const dir = makeProject();
    const files = Array.from({ length: 30 }, (_, i) => join(dir, `a long chapter title number ${i + 1}.md`));
    for (const file of files) writeFileSync(file, 'Text.\n');
    const { program } = shared;
    try {
      await program.waitForPage();
      await openProjectIn(program, dir);
      await program.session.executeAsync(
        `const done = arguments[arguments.length - 1];
         (async () => { for (const file of arguments[0]) await window.__KESTRANE_PAGE__.tabs.openFileInPane('pane-1', file); })().then(() => done(true));`,
        files,
      );
      // Whole inside the bar's visible part.
      const shown = (name) =>
        page(
          program,
          // The row of tabs scrolls on its own, beside the publish button.
          `const bar = document.querySelector('[data-tab-bar="pane-1"] [role=tablist]');
           const tab = [...bar.querySelectorAll('[role=tab]')].find((t) => t.textContent.includes(arguments[0]));
           if (!tab) return false;
           const b = bar.getBoundingClientRect(), r = tab.getBoundingClientRect();
           return bar.scrollWidth > bar.clientWidth && r.left >= b.left - 1 && r.right <= b.right + 1;`,
          name,
        );
      await waitFor('the last tab opened in view', () => shown('number 30.md'));
      await keepScreenshot('tab-bar-scrolled.png', program);
      await page(program, 'const p = window.__KESTRANE_PAGE__.tabs; p.activateTab(p.getPaneTabs("pane-1")[0].id);');
      await waitFor('the first tab in view again', () => shown('number 1.md'));
    } finally {
      await backToOneWindow(program);
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
