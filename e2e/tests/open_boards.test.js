import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Boards named on the command line open as boards, on the first launch and
// when a second launch hands them to the running window; a file that is not
// text is named to the writer, as a dropped one is, and opened nowhere.

const home = makeHome();
const docs = join(realpathSync(home), 'docs');
mkdirSync(docs, { recursive: true });
const plot = join(docs, 'plot.kanban');
const map = join(docs, 'map.canvas');
writeFileSync(
  plot,
  JSON.stringify({ columns: [{ id: 'todo', name: 'To Do', cards: [{ id: 'c1', text: 'Storm at sea' }] }] }),
);
writeFileSync(
  map,
  JSON.stringify({
    nodes: [{ id: 'a', x: 0, y: 0, width: 220, height: 120, type: 'text', text: 'The ferry leaves' }],
    edges: [],
  }),
);
const pdf = (name) => {
  writeFileSync(
    join(docs, name),
    '%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n',
    'latin1',
  );
  return join(docs, name);
};
pdf('first.pdf');
pdf('scan.pdf');
pdf('receipt.pdf');
writeFileSync(join(docs, 'README'), 'Notes on the voyage.\n');
writeFileSync(join(docs, 'logbook'), Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00]));

let program;
before(async () => {
  program = await startProgram({
    home,
    args: [plot, join(docs, 'first.pdf')],
    env: { KESTRANE_TEST_SINGLE_INSTANCE: '1' },
  });
  await program.waitForPage();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (script, ...args) => program.session.execute(script, ...args);
const tabPaths = () => page('return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath);');
const board = () => page("return document.querySelector('[data-board]')?.dataset.board ?? null;");
const windowCount = async () => (await program.session.command('GET', '/window/handles')).length;
const noticeShown = (name) =>
  waitFor(`the notice about ${name}`, () =>
    page(
      "return [...document.querySelectorAll('[data-notice]')].some((n) => n.innerText.includes(arguments[0] + ' is not a text file'));",
      name,
    ),
  );

test('a board named on the first launch opens as a board; a PDF beside it is named and not opened', async () => {
  await waitFor('the kanban board', async () => (await board()) === 'kanban');
  assert.equal(await page("return document.querySelector('main').dataset.view;"), 'working');
  await waitFor('its card', () =>
    page("return document.querySelector('[data-card-id=\"c1\"]')?.innerText.includes('Storm at sea');"),
  );
  await noticeShown('first.pdf');
  assert.deepEqual(await tabPaths(), [plot]);
  assert.equal(await windowCount(), 1);
  await keepScreenshot('open-board-first-launch.png', program);
});

test('a board named on a second launch opens as a board in the running window', async () => {
  const launch = await program.launchAgain(['map.canvas'], { cwd: docs });
  assert.equal(launch.code, 0, launch.stderr);
  await waitFor('the canvas board', async () => (await board()) === 'canvas');
  await waitFor('its card', () => page("return document.body.innerText.includes('The ferry leaves');"));
  assert.deepEqual(await tabPaths(), [plot, map]);
  assert.equal(await windowCount(), 1);
});

test('a PDF named on a second launch, plainly or with a line, is named to the writer and opened nowhere', async () => {
  for (const [args, name] of [
    [['scan.pdf'], 'scan.pdf'],
    [['-g', 'receipt.pdf:3'], 'receipt.pdf'],
  ]) {
    const launch = await program.launchAgain(args, { cwd: docs });
    assert.equal(launch.code, 0, launch.stderr);
    await noticeShown(name);
  }
  assert.deepEqual(await tabPaths(), [plot, map]);
  assert.equal(await windowCount(), 1);
  assert.equal(await board(), 'canvas');
});

test('a file without an extension named on a second launch opens as text when it is text, and is named when it is not', async () => {
  const launch = await program.launchAgain(['README'], { cwd: docs });
  assert.equal(launch.code, 0, launch.stderr);
  await waitFor('the text file in a tab', async () => (await tabPaths()).includes(join(docs, 'README')));
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.content;'), 'Notes on the voyage.\n');
  const binary = await program.launchAgain(['logbook'], { cwd: docs });
  assert.equal(binary.code, 0, binary.stderr);
  await noticeShown('logbook');
  assert.deepEqual(await tabPaths(), [plot, map, join(docs, 'README')]);
  assert.equal(await windowCount(), 1);
});
