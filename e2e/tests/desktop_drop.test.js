import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Files and folders dragged onto a window from the desktop (a file manager
// stands in) open as the window's own: a folder as the project, a file in a
// tab, and the web view never treats the drop as text or as an address.

const home = makeHome();
const root = realpathSync(home);
const novel = join(root, 'novel');
const essays = join(root, 'essays');
const chapter = join(novel, 'chapter one.md');
const chapterText = '# One\n\nIt was a dark night.\n';
mkdirSync(novel, { recursive: true });
mkdirSync(essays, { recursive: true });
writeFileSync(chapter, chapterText);
writeFileSync(join(essays, 'intro.md'), '# Intro\n');

let program;
let desktop;
before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  desktop = desktopOf(program);
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (script, ...args) => program.session.execute(script, ...args);
const projectDir = () => page('return window.__KESTRANE_PAGE__.workspace.projectDir;');
const tabPaths = () => page('return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath);');
// The middle of the first window, where the editor is once a file is open.
const middle = [640, 420];
// The file tree, at the window's left.
const besideTheEditor = [100, 420];

test('a folder dropped on an empty window opens there as the project', async () => {
  const address = await page('return location.href;');
  assert.equal(await desktop.dragFiles([novel], { to: middle }), 'copy');
  await waitFor('the novel to open', async () => (await projectDir()) === novel);
  assert.equal(await page('return location.href;'), address);
});

test('a file dropped on the window opens in a tab; the editor under the pointer is left as it was', async () => {
  assert.equal(await desktop.dragFiles([chapter], { to: middle }), 'copy');
  await waitFor('the chapter to open', async () => (await tabPaths()).includes(chapter));
  await waitFor('its editor', () => page("return !!document.querySelector('.cm-content');"));
  await keepScreenshot('desktop-drop-file.png', program);

  // Again, now straight onto the chapter's editor: once the page has taken
  // the drop (it opens the chapter again), still one tab, text untouched.
  await page(`const tabs = window.__KESTRANE_PAGE__.tabs;
    const open = tabs.openTab.bind(tabs);
    window.__opened = [];
    tabs.openTab = (path, ...rest) => { window.__opened.push(path); return open(path, ...rest); };`);
  assert.equal(await desktop.dragFiles([chapter], { to: middle }), 'copy');
  await waitFor('the page to take the drop', async () => (await page('return window.__opened;')).length > 0);
  assert.deepEqual(await page('return window.__opened;'), [chapter]);
  assert.deepEqual(await tabPaths(), [chapter]);
  assert.equal(await page("return document.querySelector('.cm-content').innerText.includes('file://');"), false);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.allTabs[0].isDirty;'), false);
  assert.equal(readFileSync(chapter, 'utf8'), chapterText);
});

test('a picture dropped on the window away from the editor is named in a notice and not opened', async () => {
  const picture = join(novel, 'cover.png');
  writeFileSync(picture, Buffer.from('89504e470d0a1a0a', 'hex'));
  // Over the file tree: an editor takes pictures into its text.
  assert.equal(await desktop.dragFiles([picture], { to: besideTheEditor }), 'copy');
  await waitFor('the notice', () => page("return document.body.innerText.includes('cover.png is not a text file');"));
  assert.deepEqual(await tabPaths(), [chapter]);
  assert.equal((await program.session.command('GET', '/window/handles')).length, 1);
});

test('a folder dropped on a window that shows a project opens in a new window', async () => {
  const before = await program.session.command('GET', '/window/handles');
  assert.equal(await desktop.dragFiles([essays], { to: middle }), 'copy');
  const handle = await waitFor('a new window', async () =>
    (await program.session.command('GET', '/window/handles')).find((h) => !before.includes(h)),
  );
  const main = await program.session.command('GET', '/window');
  await program.session.command('POST', '/window', { handle });
  await program.waitForPage();
  await waitFor('the essays to open there', async () => (await projectDir()) === essays);
  await program.session.command('DELETE', '/window');
  await program.session.command('POST', '/window', { handle: main });
  assert.equal(await projectDir(), novel);
});
