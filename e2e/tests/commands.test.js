import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Application commands as a writer reaches them: the palette, keys typed on
// the real display (which the native menu's accelerators also see), the
// shortcut editor of the settings screen, zoom and zen mode.

const home = makeHome();
const project = join(home, 'novel');
let program;
let desktop;
let mainHandle;

const page = (script, ...args) => program.session.execute(script, ...args);
const state = () =>
  page(`const p = window.__KESTRANE_PAGE__;
    return { sidebar: p.ui.sidebarVisible, split: p.tabs.splitActive, zen: p.ui.zenMode, zoom: p.ui.zoomLevel,
             palette: document.querySelector('[aria-label="Command Palette"]') !== null };`);
const switchTo = (handle) => program.session.command('POST', '/window', { handle });

async function focusWindow() {
  await program.takeFocus();
}

/**
 * Keys are handled in the order they are typed, so once a later key has
 * visibly acted, everything the earlier one set off (menu accelerator and
 * page handler alike) has acted too.
 */
async function settle() {
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', async () => (await state()).palette);
  desktop.pressKeys('Escape');
  await waitFor('the palette to close', async () => !(await state()).palette);
}

before(async () => {
  mkdirSync(project);
  writeFileSync(join(project, 'chapter.md'), '# One\n\nThe ferry left at dawn.\n');
  program = await startProgram({ home });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  desktop = desktopOf(program);
  await program.session.executeAsync(`
    const done = arguments[0];
    window.__menuCommands = [];
    window.__KESTRANE_IPC__.listen('menu-command', (e) => window.__menuCommands.push(e.payload)).then(() => done(true));
  `);
  await page('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', project);
  await waitFor('the project to open', () =>
    page("return document.querySelector('main.app')?.dataset.view === 'working';"),
  );
  await focusWindow();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('the palette opens by its key, filters as the writer types and runs a command from the keyboard', async () => {
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', async () => (await state()).palette);
  await waitFor('the query field to take the focus', () =>
    page("return document.activeElement?.placeholder === 'Type a command...';"),
  );
  const all = await page("return document.querySelectorAll('[role=option]').length;");
  assert.equal(all, 45);
  desktop.typeText('split');
  await waitFor('the list to narrow', () => page("return document.querySelectorAll('[role=option]').length === 1;"));
  assert.deepEqual(
    await page(
      "return [...document.querySelectorAll('[role=option]')].map((o) => [o.dataset.command, o.getAttribute('aria-selected'), o.querySelector('kbd')?.textContent]);",
    ),
    [['toggle-split', 'true', 'Ctrl+\\']],
  );
  await keepScreenshot('command-palette.png', program);
  desktop.pressKeys('Return');
  await waitFor('split view', async () => (await state()).split);
  assert.equal((await state()).palette, false);

  // Escape and a click beside the box close it without running anything.
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', async () => (await state()).palette);
  await program.session.clickAt(5, 300);
  await waitFor('the palette to close', async () => !(await state()).palette);
  assert.equal((await state()).split, true);
});

test('one press of a key the native menu also binds acts once', async () => {
  const before = await state();
  const heard = await page('return window.__menuCommands.length;');
  desktop.pressKeys('ctrl+shift+b');
  await waitFor('the sidebar to change', async () => (await state()).sidebar !== before.sidebar);
  await settle();
  assert.equal((await state()).sidebar, !before.sidebar);
  const menu = (await page('return window.__menuCommands;')).slice(heard);
  assert.ok(menu.filter((id) => id === 'toggle-sidebar').length <= 1, `menu commands: ${menu}`);

  // The same for a key only the page binds, and for one the menu's accelerator alone may see.
  desktop.pressKeys('ctrl+backslash');
  await waitFor('split to end', async () => !(await state()).split);
  await settle();
  assert.equal((await state()).split, false);
  desktop.pressKeys('ctrl+shift+b');
  await waitFor('the sidebar back', async () => (await state()).sidebar === before.sidebar);
});

test('a shortcut the writer records works at once, and a key two commands share is pointed out', async () => {
  desktop.pressKeys('ctrl+comma');
  // The screen's sections load on first use: wait for the navigation itself.
  await waitFor('the settings screen', () =>
    page('return document.querySelector(\'.settings nav [data-section="shortcuts"]\') !== null;'),
  );
  await program.session.click('.settings nav [data-section="shortcuts"]');
  await waitFor('the shortcuts section', () =>
    page('return document.querySelector(\'[data-shortcut-row="toggle-split"]\') !== null;'),
  );

  await program.session.click('[data-shortcut-row="toggle-split"] .badge');
  await waitFor('recording', () =>
    page(
      "return document.querySelector('[data-shortcut-row=\"toggle-split\"] .badge').textContent.trim() === 'Press keys...';",
    ),
  );
  desktop.pressKeys('ctrl+alt+j');
  await waitFor('the new key on the badge', () =>
    page(
      "return document.querySelector('[data-shortcut-row=\"toggle-split\"] .badge').textContent.trim() === 'Ctrl+Alt+J';",
    ),
  );
  assert.deepEqual(JSON.parse(await page("return localStorage.getItem('kestrane-shortcuts');")), {
    'toggle-split': 'Cmd+Alt+J',
  });

  // Escape while recording only ends the recording.
  await program.session.click('[data-shortcut-row="toggle-outline"] .badge');
  desktop.pressKeys('Escape');
  await waitFor('recording to end', () =>
    page(
      "return document.querySelector('[data-shortcut-row=\"toggle-outline\"] .badge').textContent.trim() === 'Ctrl+Shift+1';",
    ),
  );
  assert.equal(await page("return document.querySelector('.settings[role=dialog]') !== null;"), true);

  await program.session.click('[data-shortcut-row="toggle-outline"] .badge');
  desktop.pressKeys('ctrl+alt+j');
  await waitFor('the shared key to be pointed out', () =>
    page("return document.querySelectorAll('[data-conflict]').length === 2;"),
  );
  assert.match(
    await page('return document.querySelector(\'[data-conflict="toggle-outline"]\').textContent;'),
    /Toggle Split View/,
  );
  await keepScreenshot('shortcut-editor.png', program);

  desktop.pressKeys('Escape');
  await waitFor('the settings screen to close', () =>
    page("return document.querySelector('.settings[role=dialog]') === null;"),
  );
  // The earlier command in the table takes a shared key: the outline, not split view.
  const before = await page('const p = window.__KESTRANE_PAGE__; return [p.ui.outlineVisible, p.tabs.splitActive];');
  desktop.pressKeys('ctrl+alt+j');
  await waitFor(
    'the outline by the shared key',
    async () => (await page('return window.__KESTRANE_PAGE__.ui.outlineVisible;')) !== before[0],
  );
  await settle();
  assert.equal((await state()).split, before[1]);

  await page("localStorage.removeItem('kestrane-shortcuts');");
});

test('zoom keys scale the whole page and the level carries over to the next window', async () => {
  desktop.pressKeys('ctrl+equal');
  await waitFor('zoomed in', async () => (await state()).zoom === 1.1);
  const [transform, origin, stored] = await page(
    "const s = document.documentElement.style; return [s.transform, s.transformOrigin, localStorage.getItem('kestrane-zoom')];",
  );
  assert.deepEqual([transform, stored], ['scale(1.1)', '1.1']);
  assert.deepEqual(origin.split(' ').sort(), ['left', 'top']);
  desktop.pressKeys('ctrl+minus ctrl+minus');
  await waitFor('zoomed out', async () => (await state()).zoom === 0.9);
  desktop.pressKeys('ctrl+0');
  await waitFor('zoom reset', async () => (await state()).zoom === 1);
  assert.equal(await page('return document.documentElement.style.transform;'), '');

  desktop.pressKeys('ctrl+equal ctrl+equal');
  await waitFor('zoomed in twice', async () => (await state()).zoom === 1.2);
  const { handle } = await program.session.command('POST', '/window/new', { type: 'window' });
  await switchTo(handle);
  await program.waitForPage();
  assert.equal(await page('return document.documentElement.style.transform;'), 'scale(1.2)');
  await program.session.command('DELETE', '/window');
  await switchTo(mainHandle);
  await focusWindow();
  desktop.pressKeys('ctrl+0');
  await waitFor('zoom reset', async () => (await state()).zoom === 1);
});

test('zen mode shows the writing surface alone and Escape leaves it', async () => {
  desktop.pressKeys('ctrl+alt+z');
  await waitFor('zen mode', () => page("return document.querySelector('[data-zen]') !== null;"));
  assert.deepEqual(
    await page(`return [document.querySelector('main.app').dataset.view, document.querySelector('[data-zen-words]')?.textContent,
      getComputedStyle(document.querySelector('[data-zen]')).backgroundColor];`),
    ['zen', '0 words', 'rgb(26, 26, 46)'],
  );
  await keepScreenshot('zen-mode.png', program);
  desktop.pressKeys('Escape');
  await waitFor('zen mode to end', () => page("return document.querySelector('main.app').dataset.view === 'working';"));
  desktop.pressKeys('ctrl+alt+z');
  await waitFor('zen mode again', async () => (await state()).zen);
  // The button shows only under the pointer, so the pointer goes where it is.
  const [x, y] = await page(
    "const r = document.querySelector('[data-zen] .exit').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];",
  );
  await program.session.clickAt(Math.round(x), Math.round(y));
  await waitFor('zen mode to end by its button', async () => !(await state()).zen);
});

test('formatting keys, go to line and zen mode act on the live editor', async () => {
  const chapter = join(project, 'chapter.md');
  const editor = 'window.__KESTRANE_PAGE__.editors.editor("pane-1")';
  const text = () => page(`return ${editor}?.view()?.state.doc.toString() ?? null;`);
  await waitFor('the tree row', () =>
    page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', chapter),
  );
  await program.session.click(`[data-path="${chapter}"]`);
  await waitFor('the editor', async () => (await text()) !== null);

  const at = (await text()).indexOf('ferry');
  await page(
    `const v = ${editor}.view(); v.dispatch({ selection: { anchor: arguments[0], head: arguments[0] + 5 } }); v.focus();`,
    at,
  );
  await waitFor('the editor focus', () =>
    page("return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
  desktop.pressKeys('ctrl+b');
  await waitFor('bold', async () => (await text()).includes('**ferry**'));
  await settle();
  assert.equal(await text(), '# One\n\nThe **ferry** left at dawn.\n');
  await page(`${editor}.focus();`);
  desktop.pressKeys('ctrl+s');
  await waitFor('the save', () => readFileSync(chapter, 'utf8').includes('**ferry**'));

  desktop.pressKeys('ctrl+g');
  const label = await waitFor('the go-to-line box, its field with the keyboard', () =>
    page("return document.activeElement?.closest('[data-text-question]')?.querySelector('label span').textContent;"),
  );
  assert.equal(label, 'Go to line:');
  await keepScreenshot('go-to-line-box.png', program);
  desktop.typeText('3 please');
  desktop.pressKeys('Return');
  await waitFor('the cursor on line 3, the box gone', () =>
    page(
      `const s = ${editor}.view().state;
       return s.doc.lineAt(s.selection.main.head).number === 3 && document.querySelector('[data-text-question]') === null;`,
    ),
  );

  desktop.pressKeys('ctrl+alt+z');
  await waitFor('the editor in zen mode', () =>
    page("return document.querySelector('[data-zen] .cm-content')?.textContent.includes('ferry') ?? false;"),
  );
  await waitFor('the word count', () =>
    page("return /^[1-9]\\d* words$/.test(document.querySelector('[data-zen-words]')?.textContent ?? '');"),
  );
  await keepScreenshot('zen-mode-editor.png', program);

  // The page's text box takes the window's theme in zen as every other box does: dark here.
  await page("window.__KESTRANE_PAGE__.ui.setTheme('dark');");
  desktop.pressKeys('ctrl+g');
  await waitFor('the go-to-line box in zen, in the dark theme', () =>
    page(
      `const box = document.activeElement?.closest('[role="dialog"]');
       if (!box?.querySelector('[data-text-question]')) return false;
       const colour = (el, what) => getComputedStyle(el)[what];
       return colour(box, 'backgroundColor') === 'rgb(28, 28, 30)' && colour(box, 'color') === 'rgb(212, 212, 212)' &&
         colour(box.querySelector('input'), 'backgroundColor') === 'rgb(35, 35, 38)';`,
    ),
  );
  await keepScreenshot('go-to-line-zen-dark.png', program);
  desktop.pressKeys('Escape');
  await waitFor('the box gone, zen kept', () =>
    page(
      "return document.querySelector('[data-text-question]') === null && document.querySelector('[data-zen]') !== null;",
    ),
  );
  await page("window.__KESTRANE_PAGE__.ui.setTheme('light');");
  desktop.pressKeys('Escape');
  await waitFor('zen mode to end', async () => !(await state()).zen);
  await waitFor('the pane editor again', async () => (await text())?.includes('**ferry**'));
});
