import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A writer's first days: a folder opened from the welcome screen, a chapter
// created and named from its heading, and the recent projects kept across a
// restart, in the native menu too.

const dumpDir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-welcome-'));
const dumpPath = join(dumpDir, 'menu.txt');
const home = makeHome();
const novel = join(home, 'Novel');
const poems = join(home, 'Poems');
const gone = join(home, 'Gone');
let program;

const env = { KESTRANE_TEST_MENU_DUMP: dumpPath };
const recentOnDisk = () => JSON.parse(readFileSync(join(home, '.kestrane', 'recent-projects.json'), 'utf8'));
const menuDump = () => (existsSync(dumpPath) ? readFileSync(dumpPath, 'utf8') : '');
const page = (script, ...args) => program.session.execute(script, ...args);
const texts = (selector) =>
  page('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', selector);

async function start() {
  program = await startProgram({ home, env });
  await program.waitForPage();
  await waitFor('the welcome screen', () => page("return document.querySelector('.welcome-screen') !== null;"));
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(join(novel, '第1章-雨夜.md'), '# 雨夜\n');
  mkdirSync(poems);
  await start();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
  rmSync(dumpDir, { recursive: true, force: true });
});

test('a folder chosen from the welcome screen opens and is remembered, in the menu too', async () => {
  assert.deepEqual(await texts('.welcome-screen .empty'), ['No recent projects yet.']);
  const desktop = desktopOf(program);
  for (const folder of [poems, novel]) {
    if (folder === novel) {
      // Back to the welcome screen's own button for the second folder.
      await page('window.__KESTRANE_PAGE__.project.close();');
      await waitFor('the welcome screen', () =>
        page("return document.querySelector('.welcome-screen .actions') !== null;"),
      );
    }
    await program.session.click('.welcome-screen .actions button.primary');
    await desktop.chooseFolder(folder);
    await waitFor(`${folder} to open`, () =>
      page('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', folder),
    );
  }
  assert.equal(await page("return document.querySelector('#app main').dataset.view;"), 'working');
  assert.deepEqual(await texts('.switcher .current-project .name'), ['Novel']);
  await waitFor('both folders on disk', () => recentOnDisk().length === 2);
  assert.deepEqual(
    recentOnDisk().map((p) => [p.path, p.name]),
    [
      [novel, 'Novel'],
      [poems, 'Poems'],
    ],
  );
  await waitFor(
    'the menu to list them',
    () => menuDump().includes(`open-recent:${novel}'`) && menuDump().includes(`open-recent:${poems}'`),
  );
});

test('a new file is named after the folder, then renamed from its heading in every window', async () => {
  await page(`window.__renamed = [];
    window.__KESTRANE_IPC__.listen('file-renamed', (e) => window.__renamed.push(e.payload));`);
  desktopOf(program).pressKeys('ctrl+n');
  const created = join(novel, '第2章-Untitled.md');
  await waitFor('the new chapter on disk', () => existsSync(created));

  const content = '# 风起\n\n第二章的正文。\n';
  writeFileSync(created, content);
  // The page renames a file after its heading once a save of it is done; here the text comes from
  // outside, so the rename waits until the page has taken it, as a save would have.
  await waitFor('the outside text taken', () =>
    page('return window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0])?.text === arguments[1];', created, content),
  );
  const renamed = await program.session.executeAsync(
    'const done = arguments[arguments.length - 1]; window.__KESTRANE_PAGE__.naming.tryRenameAfterSave(arguments[0], arguments[1]).then(done, (e) => done(String(e)));',
    created,
    content,
  );
  assert.equal(renamed, join(novel, '第2章-风起.md'));
  assert.deepEqual(readdirSync(novel).sort(), ['第1章-雨夜.md', '第2章-风起.md']);
  assert.equal(readFileSync(renamed, 'utf8'), content);
  assert.deepEqual(await waitFor('the rename announced', () => page('return window.__renamed[0];')), {
    old_path: created,
    new_path: renamed,
  });
});

test('the switcher lists the recent projects and switches between them from the keyboard', async () => {
  await program.session.click('.switcher .current-project');
  // The folder just opened comes first, as the back end stores it.
  assert.deepEqual(await texts('.switcher .popup .entry .name'), ['Novel', 'Poems', 'Open Folder...']);
  assert.deepEqual(await texts('.switcher .popup .number'), ['1', '2', '+']);
  assert.deepEqual(await texts('.switcher .popup li.current .name'), ['Novel']);
  await page("document.querySelector('.switcher .popup li:nth-child(2) .entry').focus();");
  await keepScreenshot('project-switcher.png', program);
  desktopOf(program).pressKeys('Return');
  await waitFor('Poems to open', () =>
    page('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', poems),
  );
  assert.equal(await page("return document.querySelector('.switcher .popup') === null;"), true);
});

test('after a restart the welcome screen lists them, drops a vanished folder and says so', async () => {
  mkdirSync(gone);
  assert.deepEqual(await program.invoke('add_recent_project', { path: gone, name: 'Gone' }), { ok: true, value: null });
  await program.closeWindow();
  await program.stop();
  rmSync(gone, { recursive: true });
  await start();

  await waitFor('the pruned notice', async () => (await texts('[data-notice] .text')).some((t) => t.includes('Gone')));
  await waitFor('the vanished row to go', async () => (await texts('.welcome-screen .recent .name')).length === 2);
  assert.deepEqual(await texts('.welcome-screen .recent .name'), ['Poems', 'Novel']);
  // The test's home is no /home folder, so the paths show whole.
  assert.deepEqual(await texts('.welcome-screen .recent .path'), [poems, novel]);
  await waitFor(
    'the menu to list both',
    () => menuDump().includes(`open-recent:${novel}'`) && !menuDump().includes('Gone'),
  );
  await keepScreenshot('welcome-recent-projects.png', program);

  await page("window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN');");
  await waitFor('the Chinese welcome screen', async () => (await texts('.welcome-screen h2')).includes('最近的项目'));
  await keepScreenshot('welcome-recent-projects-chinese.png', program);
  await page("window.__KESTRANE_PAGE__.i18n.setLocale('en');");
});

test('rows are pinned, reordered by dragging within their group, and removed', async () => {
  const rows = () => texts('.welcome-screen .recent .name');
  const third = join(home, 'Third');
  mkdirSync(third);
  await program.invoke('add_recent_project', { path: third, name: 'Third' });
  // Pinning loads the list again: Novel on top, then the newest.
  await page(`document.querySelector('[data-recent-path="${novel}"] .pin').click();`);
  await waitFor('Novel pinned first', async () => (await rows()).join() === 'Novel,Third,Poems');
  assert.equal(recentOnDisk().find((p) => p.path === novel).pinned, true);
  assert.equal(await page(`return document.querySelector('[data-recent-path="${novel}"] .pin').title;`), 'Unpin');

  const drag = (from, to) =>
    page(
      `const data = new DataTransfer();
       const row = (path) => document.querySelector('[data-recent-path="' + path + '"]');
       const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
       fire(row(arguments[0]), 'dragstart'); fire(row(arguments[1]), 'dragover'); fire(row(arguments[1]), 'drop'); fire(row(arguments[0]), 'dragend');`,
      from,
      to,
    );
  await drag(poems, novel);
  assert.deepEqual(await rows(), ['Novel', 'Third', 'Poems']);
  await drag(third, poems);
  assert.deepEqual(await rows(), ['Novel', 'Poems', 'Third']);
  await waitFor('the order on disk', () => {
    const order = Object.fromEntries(recentOnDisk().map((p) => [p.name, p.sort_order]));
    return order.Poems !== null && order.Poems < order.Third;
  });

  await page(`document.querySelector('[data-recent-path="${third}"] .remove').click();`);
  await waitFor('Third removed', async () => (await rows()).join() === 'Novel,Poems');
  await waitFor('Third gone from disk', () => !recentOnDisk().some((p) => p.path === third));
});

test('an Open Recent entry of the native menu opens its project here', async () => {
  // The menu bar as the last test left it: a menu opened before the page's
  // refresh for the removed project would be replaced under the keys.
  await waitFor(
    'the menu without the removed project',
    () => menuDump().includes(`open-recent:${novel}'`) && !menuDump().includes('Third'),
  );
  // F10 opens the bar at its first menu; File is next, Open Recent fifth in it, Novel first there.
  await desktopOf(program).pressInMenu('Right Down Down Down Down Down Right Return', { submenu: true });
  await waitFor('Novel to open', () =>
    page('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', novel),
  );
});
