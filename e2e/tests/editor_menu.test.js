import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// The editor's own context menu in the real program, with the page zoomed:
// it stands at the pointer, copies through the system clipboard, and works
// from the keyboard.

const CHAPTER = ['# Ferry', '', 'The **ferry** left at _dawn_.', '', 'Rain all week.', ''].join('\n');
const LINE = 'The **ferry** left at _dawn_.';

const page = (program, script, ...args) => program.session.execute(script, ...args);
const editorText = (program) => page(program, 'return window.__kestrane_view?.state.doc.toString() ?? null;');
const selection = (program) =>
  page(program, 'const s = window.__kestrane_view.state.selection.main; return [s.from, s.to];');
const menuItems = (program) =>
  page(
    program,
    "const m = document.querySelector('[data-editor-menu] [role=menu]'); return m ? [...m.querySelectorAll('[role=menuitem]')].map((b) => b.textContent.trim()) : null;",
  );
const clipboardText = (program) =>
  program.session.executeAsync(
    'const done = arguments[0]; navigator.clipboard.readText().then(done, (e) => done(`error: ${e}`));',
  );

const rightClick = (program, at) => program.session.clickAt(at.x, at.y, 2);

/** A point in the window on the text at document offset `pos`. */
const pointAt = (program, pos) =>
  page(
    program,
    'const c = window.__kestrane_view.coordsAtPos(arguments[0]); return { x: Math.round(c.left + 2), y: Math.round((c.top + c.bottom) / 2) };',
    pos,
  );

describe('the editor context menu', () => {
  let program;
  let dir;
  const from = CHAPTER.indexOf(LINE);
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-editor-menu-'));
    writeFileSync(join(dir, 'chapter.md'), CHAPTER);
    program = await startProgram();
    await program.waitForPage();
    await page(program, 'window.__KESTRANE_PAGE__.ui.setZoom(1.5);');
    await page(program, 'window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', dir);
    await showChapter();
  });
  async function showChapter() {
    await page(
      program,
      'window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
      join(dir, 'chapter.md'),
    );
    await waitFor('the chapter in the editor', async () => (await editorText(program)) === CHAPTER);
  }
  after(async () => {
    await program?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test('a right click on a selection opens the menu at the pointer; Copy as Plain Text copies it without its marks', async () => {
    await program.session.click('[data-pane="pane-1"] .cm-content');
    await page(
      program,
      'window.__kestrane_view.dispatch({ selection: { anchor: arguments[0], head: arguments[1] } });',
      from,
      from + LINE.length,
    );
    const at = await pointAt(program, from + 6);
    await rightClick(program, at);
    const items = await waitFor('the editor menu', () => menuItems(program));
    assert.deepEqual(items, ['Cut', 'Copy', 'Copy as Rich Text', 'Copy as Plain Text', 'Paste', 'Select All']);
    // The page is drawn at 1.5 times its size: the menu's corner is under the pointer all the same.
    const box = await page(
      program,
      "const r = document.querySelector('[data-editor-menu] [role=menu]').getBoundingClientRect(); return { x: r.left, y: r.top };",
    );
    assert.ok(
      Math.abs(box.x - at.x) <= 2 && Math.abs(box.y - at.y) <= 2,
      `menu at ${JSON.stringify(box)}, pointer at ${JSON.stringify(at)}`,
    );
    assert.equal(await page(program, 'return document.activeElement?.textContent.trim();'), 'Cut');
    await keepScreenshot('editor-menu.png', program);

    await program.session.click('[data-editor-menu] [role=menuitem]:nth-of-type(4)');
    await waitFor('the menu to close', async () => (await menuItems(program)) === null);
    assert.equal(
      await waitFor('the plain copy', async () =>
        (await clipboardText(program)) === 'The ferry left at dawn.' ? true : null,
      ),
      true,
    );
    assert.deepEqual(await selection(program), [from, from + LINE.length]);
    assert.equal(await editorText(program), CHAPTER);
  });

  test('Escape closes the menu and nothing else (not even zen mode), and the editor has the focus again', async () => {
    await page(program, 'window.__KESTRANE_PAGE__.ui.zenMode = true;');
    try {
      await waitFor('the chapter in zen mode', () =>
        page(
          program,
          'const view = window.__kestrane_view; return !!view?.dom.closest("[data-zen]") && view.state.doc.toString() === arguments[0];',
          CHAPTER,
        ),
      );
      await page(
        program,
        'window.__kestrane_view.dispatch({ selection: { anchor: arguments[0], head: arguments[1] } });',
        from,
        from + LINE.length,
      );
      await rightClick(program, await pointAt(program, from + 6));
      await waitFor('the editor menu in zen mode', () => menuItems(program));
      await program.session.chords([KEY.Escape]);
      await waitFor('the menu to close', async () => (await menuItems(program)) === null);
      assert.equal(await page(program, 'return window.__KESTRANE_PAGE__.ui.zenMode;'), true);
      assert.equal(
        await page(program, "return document.activeElement === document.querySelector('.cm-content');"),
        true,
      );
      assert.deepEqual(await selection(program), [from, from + LINE.length]);
    } finally {
      await page(program, 'window.__KESTRANE_PAGE__.ui.zenMode = false;');
      await waitFor('the working layout', () =>
        page(program, 'return !!window.__kestrane_view?.dom.closest(\'[data-pane="pane-1"]\');'),
      );
    }
  });

  test('Shift+F10 opens it at the cursor; arrows move, Enter runs the item', async () => {
    const end = CHAPTER.indexOf('Rain');
    await page(
      program,
      'window.__kestrane_view.dispatch({ selection: { anchor: arguments[0] } }); window.__kestrane_view.focus();',
      end,
    );
    await program.session.chords([KEY.Shift, KEY.F10]);
    assert.deepEqual(await waitFor('the editor menu', () => menuItems(program)), ['Paste', 'Select All']);
    const caret = await pointAt(program, end);
    const box = await page(
      program,
      "const r = document.querySelector('[data-editor-menu] [role=menu]').getBoundingClientRect(); return { x: r.left, y: r.top };",
    );
    assert.ok(
      Math.abs(box.x - caret.x) <= 4 && box.y >= caret.y && box.y - caret.y < 30,
      `menu at ${JSON.stringify(box)}, caret at ${JSON.stringify(caret)}`,
    );
    await program.session.chords([KEY.Down], [KEY.Enter]);
    await waitFor('the menu to close', async () => (await menuItems(program)) === null);
    assert.deepEqual(await selection(program), [0, CHAPTER.length]);
    assert.equal(
      await page(
        program,
        'return document.activeElement === document.querySelector(\'[data-pane="pane-1"] .cm-content\');',
      ),
      true,
    );
  });

  test('opened near the window’s corner the menu stays whole inside it; a left click elsewhere closes it', async () => {
    // A page of long lines, so there is text near the lower right corner.
    const long = join(dir, 'long.md');
    writeFileSync(
      long,
      `${Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${'and the sea went on '.repeat(12)}`).join('\n\n')}\n`,
    );
    await page(program, 'window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', long);
    await waitFor('the long page in the editor', async () => (await editorText(program))?.startsWith('Paragraph 0'));
    const corner = await page(
      program,
      `const view = window.__kestrane_view; const r = view.scrollDOM.getBoundingClientRect();
       for (let y = r.bottom - 40; y > r.top; y -= 10) {
         const c = view.coordsAtPos(view.posAtCoords({ x: r.right - 120, y }, false));
         if (c && c.left > r.right - 300 && c.bottom < r.bottom) return { x: Math.round(c.left), y: Math.round((c.top + c.bottom) / 2) };
       }
       return null;`,
    );
    assert.ok(corner && corner.y > 550 && corner.x > 850, `text at ${JSON.stringify(corner)}`);
    await rightClick(program, corner);
    await waitFor('the editor menu', () => menuItems(program));
    const box = await page(
      program,
      "const r = document.querySelector('[data-editor-menu] [role=menu]').getBoundingClientRect(); return { right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight };",
    );
    assert.ok(
      box.right <= box.width && box.bottom <= box.height,
      `menu ends at ${box.right}×${box.bottom} in a window of ${box.width}×${box.height}`,
    );
    await program.session.click('[data-pane="pane-1"] .cm-line');
    await waitFor('the menu to close', async () => (await menuItems(program)) === null);
  });

  test('the menu speaks Chinese', async () => {
    await showChapter();
    await page(program, 'return window.__KESTRANE_PAGE__.i18n.setLocale("zh-CN");');
    try {
      await page(
        program,
        'window.__kestrane_view.dispatch({ selection: { anchor: arguments[0], head: arguments[1] } });',
        from,
        from + LINE.length,
      );
      await rightClick(program, await pointAt(program, from + 6));
      assert.deepEqual(await waitFor('the editor menu', () => menuItems(program)), [
        '剪切',
        '复制',
        '复制为富文本',
        '复制为纯文本',
        '粘贴',
        '全选',
      ]);
      await keepScreenshot('editor-menu-zh.png', program);
      await program.session.chords([KEY.Escape]);
      await waitFor('the menu to close', async () => (await menuItems(program)) === null);
    } finally {
      await page(program, 'return window.__KESTRANE_PAGE__.i18n.setLocale("en");');
    }
  });

  test('Paste puts the clipboard text over the selection it was opened on', async () => {
    await showChapter();
    await program.session.executeAsync(
      "const done = arguments[0]; navigator.clipboard.writeText('Snow').then(() => done(true), (e) => done(String(e)));",
    );
    const rain = CHAPTER.indexOf('Rain');
    await page(
      program,
      'window.__kestrane_view.dispatch({ selection: { anchor: arguments[0], head: arguments[0] + 4 } });',
      rain,
    );
    await rightClick(program, await pointAt(program, rain + 1));
    await waitFor('the editor menu', () => menuItems(program));
    await program.session.click('[data-editor-menu] [role=menuitem]:nth-of-type(5)');
    await waitFor('the pasted text', async () => (await editorText(program)) === CHAPTER.replace('Rain', 'Snow'));
    assert.deepEqual(await selection(program), [rain + 4, rain + 4]);
  });
});
