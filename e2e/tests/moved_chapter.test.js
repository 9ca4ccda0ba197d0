import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepArtifact } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { decodePng, encodePng } from '../lib/png.js';
import { shownPictures as pictures } from '../lib/pictures.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// A chapter with four pictures, each linked from the chapter's folder as the
// editor writes them (one beside it, one between angle brackets with a space
// in its name), moves into another volume with the "Move to" palette: the
// links are written anew, every picture still shows, the file on disk says
// so, the statistics name the new folder; moved back, the chapter is as it
// was.

const home = makeHome();
const book = join(realpathSync(home), '雾港');
const chapter = join(book, '第一卷', '第一章.md');
const TEXT =
  '# 第一章\n\n雾从海上来。\n\n![灯塔](../images/灯塔.png)\n\n![贴图](../.kestrane/images/paste-1.png)\n\n' +
  '![旁](旁.png)\n\n![码头](<../images/码头 夜.png>)\n';
let program;
let desktop;

const page = (script, ...args) => program.session.execute(script, ...args);
const picture = (rgb) =>
  encodePng(
    120,
    Array.from({ length: 40 }, () =>
      Array(120)
        .fill([...rgb, 255])
        .flat(),
    ),
  );
const COLOURS = [
  [200, 60, 40],
  [40, 90, 200],
  [60, 150, 80],
  [220, 180, 30],
];
const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;

const shownPictures = () => pictures(program);
const allShown = async () => {
  const shown = await shownPictures();
  return shown.length === 4 && shown.every((p) => p.loaded) ? shown : null;
};
/** The folder the statistics panel names for the chapter ("" for the project folder), or null while it is not listed. */
const statsFolder = () =>
  page(`const row = [...document.querySelectorAll('.stats .chapters li')].find((r) => r.querySelector('.name')?.textContent === '第一章.md');
    return row ? (row.querySelector('[data-testid=stats-chapter-folder]')?.textContent ?? '') : null;`);

async function moveWithPalette(typed, label) {
  await page('window.__KESTRANE_PAGE__.editors.editor("pane-1").scrollToPosition(0);');
  await waitFor('the editor focus', () =>
    page("return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
  desktop.pressKeys('ctrl+m');
  await waitFor('the "Move to" palette', () =>
    page("return document.activeElement?.placeholder === 'Type a folder name…';"),
  );
  // (Chinese text goes in as an input method would commit it.)
  await page(
    "const input = document.activeElement; input.value = arguments[0]; input.dispatchEvent(new Event('input', { bubbles: true }));",
    typed,
  );
  await waitFor(`the row ${label}`, () =>
    page("return document.querySelector('[role=option][aria-selected=true]')?.textContent.trim() ?? null;").then(
      (t) => t === label,
    ),
  );
  desktop.pressKeys('Return');
}

before(async () => {
  mkdirSync(join(book, '第一卷'), { recursive: true });
  mkdirSync(join(book, '第二卷', '上'), { recursive: true });
  mkdirSync(join(book, 'images'));
  mkdirSync(join(book, '.kestrane', 'images'), { recursive: true });
  writeFileSync(join(book, 'images', '灯塔.png'), picture(COLOURS[0]));
  writeFileSync(join(book, '.kestrane', 'images', 'paste-1.png'), picture(COLOURS[1]));
  writeFileSync(join(book, '第一卷', '旁.png'), picture(COLOURS[2]));
  writeFileSync(join(book, 'images', '码头 夜.png'), picture(COLOURS[3]));
  writeFileSync(chapter, TEXT);
  writeFileSync(join(book, '第二卷', '上', '第五章.md'), '# 第五章\n\n潮声。\n');
  program = await startOnProject(book, { home });
  desktop = desktopOf(program);
  await page('window.__KESTRANE_PAGE__.outside.routeFileOpen(arguments[0], null, null);', chapter);
  await waitFor('the chapter with its four pictures', allShown, { timeoutMs: 20_000 });
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a chapter moved with the "Move to" palette keeps its pictures, and the statistics name its new folder', async () => {
  await program.session.chords([KEY.Control, KEY.Shift, '4']);
  await waitFor('the chapter in the statistics', async () => (await statsFolder()) === '第一卷');
  // The volume's folder is listed in the tree, so the palette offers it.
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.tree.expandFolder(arguments[0]).then(() => arguments[1](true));',
    join(book, '第二卷'),
  );

  await moveWithPalette('上', '第二卷/上');
  const moved = join(book, '第二卷', '上', '第一章.md');
  await waitFor(
    'the chapter moved, its links written anew',
    () => existsSync(moved) && !existsSync(chapter) && readFileSync(moved, 'utf8').includes('../../第一卷/旁.png'),
  );
  assert.equal(
    readFileSync(moved, 'utf8'),
    '# 第一章\n\n雾从海上来。\n\n![灯塔](../../images/灯塔.png)\n\n![贴图](../../.kestrane/images/paste-1.png)\n\n' +
      '![旁](../../第一卷/旁.png)\n\n![码头](<../../images/码头 夜.png>)\n',
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath;'), moved);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab?.isDirty;'), false);
  const shown = await waitFor('every picture shown in its new place', allShown, { timeoutMs: 20_000 });
  assert.ok(
    shown.every((p) => p.error === null),
    JSON.stringify(shown),
  );
  await waitFor('the statistics naming the new folder', async () => (await statsFolder()) === '第二卷/上');
  // Links written anew are none of the writer's words.
  assert.equal(await page("return document.querySelector('[data-testid=stats-today-words]').textContent;"), '0');
  const shot = await program.screenshot();
  keepArtifact('moved-chapter-pictures.png', shot);
  const screen = decodePng(shot);
  const colours = new Set();
  for (let y = 0; y < screen.height; y += 4) for (let x = 0; x < screen.width; x += 4) colours.add(screen.pixel(x, y));
  for (const rgb of COLOURS) assert.ok(colours.has(hex(rgb)), `${hex(rgb)} on screen`);

  // Moved back, the chapter is as it was.
  await moveWithPalette('第一卷', '第一卷');
  await waitFor('the chapter back as it was', () => existsSync(chapter) && readFileSync(chapter, 'utf8') === TEXT);
  await waitFor('every picture shown again', allShown, { timeoutMs: 20_000 });
  await waitFor('the statistics naming its folder again', async () => (await statsFolder()) === '第一卷');
});
