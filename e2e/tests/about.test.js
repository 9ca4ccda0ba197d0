import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The About dialog, reached from the native menu by the keyboard (Help, and
// the application menu's own About entry): the program's version and
// licence, then the licences of everything it embeds, filtered and read by
// keyboard, in English and in Chinese.

// The program writes the menu bar it installs here (test builds only).
const dumpDir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-about-'));
const dumpPath = join(dumpDir, 'menu.txt');
const menuDump = () => (existsSync(dumpPath) ? readFileSync(dumpPath, 'utf8') : '');

let program;
let desktop;
const page = (script, ...args) => program.session.execute(script, ...args);

const focused = () =>
  page(
    'return document.activeElement?.getAttribute("data-licences-filter") !== null ? "filter" : document.activeElement?.dataset.licencesList !== undefined ? "list" : document.activeElement?.tagName;',
  );

async function openFromHelpMenu() {
  await program.takeFocus();
  // F10 opens the bar at its first menu; Left wraps round to Help, whose
  // second item (after "Check for Updates…" and a separator) is About.
  await desktop.pressInMenu('Left Down Down Return');
  await waitFor('the About dialog', () => page("return document.querySelector('[data-dialog=about]') !== null;"));
}

before(async () => {
  program = await startProgram({ home: makeHome(), env: { KESTRANE_TEST_MENU_DUMP: dumpPath } });
  desktop = desktopOf(program);
  await waitFor('the welcome screen', () => page("return document.querySelector('.welcome-screen') !== null;"));
});

after(async () => {
  await program?.stop();
  rmSync(dumpDir, { recursive: true, force: true });
});

test('Help → About shows the version and the licence, and Licences lists every embedded component by keyboard', async () => {
  await openFromHelpMenu();
  await waitFor('the version', () =>
    page("return document.querySelector('[data-about-version]')?.textContent === 'Version 0.2.10';"),
  );
  assert.match(await page("return document.querySelector('[data-dialog=about]').innerText;"), /MIT licence/);
  await keepScreenshot('about.png', program);

  // The first button takes the focus: Licences.
  await waitFor('the focus on Licences', () =>
    page('return document.activeElement?.dataset.aboutLicences !== undefined;'),
  );
  desktop.pressKeys('Return');
  await waitFor('the licences with the filter focused', async () => (await focused()) === 'filter');
  const all = Number(await page("return document.querySelector('[data-licences-count]').dataset.licencesCount;"));
  assert.ok(all > 100, `${all} components listed`);
  const first = await page("return document.querySelector('[data-licence-text] h3').textContent;");
  assert.equal(first, 'Kestrane 0.2.10');
  assert.match(await page("return document.querySelector('[data-licence-text] pre').textContent;"), /^MIT License/);

  // Typing filters; Down walks the list from the filter box.
  desktop.typeText('lezer');
  // The list narrows letter by letter: wait for the whole word's filter.
  const listed =
    "return [...document.querySelectorAll('[data-licences-list] [role=option] .name')].map((e) => e.textContent);";
  await waitFor('the list filtered by the whole word', async () => {
    const names = await page(listed);
    return names.length > 0 && names.every((name) => name.includes('lezer'));
  });
  const lezer = await page(listed);
  assert.ok(lezer.length > 3 && lezer.every((name) => name.includes('lezer')), JSON.stringify(lezer));
  desktop.pressKeys('Down Down');
  await waitFor('the third entry shown', () =>
    page("return document.querySelector('[data-licence-text] h3').textContent.startsWith(arguments[0]);", lezer[2]),
  );
  await keepScreenshot('about-licences.png', program);

  // The list itself: End reaches the sources compiled into the program.
  await page(
    `const input = document.querySelector('[data-licences-filter]');
     input.value = ''; input.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  desktop.pressKeys('Tab');
  await waitFor('the focus on the list', async () => (await focused()) === 'list');
  desktop.pressKeys('End');
  await waitFor('the last entry', () =>
    page("return document.querySelector('[data-licence-text] h3').textContent.startsWith('JSON for Modern C++');"),
  );
  desktop.pressKeys('Up Up');
  await waitFor('QuickJS', () =>
    page("return document.querySelector('[data-licence-text] h3').textContent === 'QuickJS 2021-03-27';"),
  );
  assert.match(await page("return document.querySelector('[data-licence-text] pre').textContent;"), /Fabrice Bellard/);

  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=licences]') === null;"));
});

test('the application menu’s About opens the same dialog, in Chinese', async () => {
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  // The page rebuilds the menu bar in the new language; a menu opened before
  // that would be replaced under the keys.
  await waitFor('the menu bar in Chinese', () => menuDump().includes('\n帮助\n'));
  await program.takeFocus();
  // The first item of the first menu.
  await desktop.pressInMenu('Down Return');
  await waitFor('the About dialog', () => page("return document.querySelector('[data-dialog=about]') !== null;"));
  await waitFor('the Chinese version line', () =>
    page("return document.querySelector('[data-about-version]')?.textContent === '版本 0.2.10';"),
  );
  await keepScreenshot('about-zh.png', program);
  desktop.pressKeys('Return');
  await waitFor('the licences', () => page("return document.querySelector('[data-licences-count]') !== null;"));
  const texts = await page("return document.querySelector('[data-dialog=licences]').innerText;");
  assert.match(texts, /许可证/);
  assert.match(texts, /个组件/);
  await keepScreenshot('about-licences-zh.png', program);
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=licences]') === null;"));
  await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
});
