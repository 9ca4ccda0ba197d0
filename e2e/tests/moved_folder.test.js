import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { encodePng } from '../lib/png.js';
import { shownPictures } from '../lib/pictures.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A volume of many chapters moves into a part while the program is killed
// half-way through writing their links anew: started again, the program
// writes the rest. A chapter leaves a folder whose name holds "#", "%" and
// a space, and its picture still shows. A volume moves in one window while
// a chapter of it is open with unsaved text in another: that window takes
// the new links and keeps the typing, with no question.

const home = makeHome();
const book = join(realpathSync(home), '雾港');
const CHAPTERS = 600;
const chapterName = (i) => `第${String(i).padStart(3, '0')}章.md`;
const chapterText = (i) => `# 第${i}章\n\n![灯塔](../images/灯塔.png)\n\n![旁](旁.png)\n\n潮声${i}。\n`;
const odd = join(book, '#1 100% 雾');
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const picture = encodePng(
  60,
  Array.from({ length: 20 }, () => Array(60).fill([200, 60, 40, 255]).flat()),
);

async function start() {
  program = await startOnProject(book, { home });
}

before(async () => {
  mkdirSync(join(book, '第一卷'), { recursive: true });
  mkdirSync(join(book, '上部'));
  mkdirSync(join(book, 'images'));
  mkdirSync(odd);
  writeFileSync(join(book, 'images', '灯塔.png'), picture);
  writeFileSync(join(book, '第一卷', '旁.png'), picture);
  for (let i = 1; i <= CHAPTERS; i++) writeFileSync(join(book, '第一卷', chapterName(i)), chapterText(i));
  writeFileSync(join(odd, 'pic 1.png'), picture);
  writeFileSync(join(odd, '序.md'), '# 序\n\n![一](pic%201.png)\n');
  mkdirSync(join(book, '第三卷'));
  writeFileSync(join(book, '第三卷', '尾声.md'), '# 尾声\n\n![灯塔](../images/灯塔.png)\n');
  await start();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test("killed while a moved volume's links are written, the program writes the rest when the project opens again", async () => {
  const moved = join(book, '上部', '第一卷');
  const written = () => {
    let count = 0;
    for (let i = 1; i <= CHAPTERS; i++) {
      const text = existsSync(moved) ? readFileSync(join(moved, chapterName(i)), 'utf8') : '';
      if (text.includes('](../../images/灯塔.png)')) count++;
    }
    return count;
  };
  await page(
    'void window.__KESTRANE_PAGE__.files.move(arguments[0], arguments[1]);',
    join(book, '第一卷'),
    join(book, '上部'),
  );
  await waitFor('the first chapters written anew', () => written() > 0, { timeoutMs: 60_000 });
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  const before = written();
  assert.ok(before < CHAPTERS, `${before} of ${CHAPTERS} written before the kill`);

  await start();
  await waitFor('every chapter written anew', () => written() === CHAPTERS, { timeoutMs: 120_000 });
  for (const i of [1, CHAPTERS])
    assert.equal(
      readFileSync(join(moved, chapterName(i)), 'utf8'),
      chapterText(i).replace('../images', '../../images'),
    );
  // The note of the move is gone once they are (the folder's mark of its notes' names stays).
  const notes = join(book, '.kestrane', 'drafts');
  await waitFor(
    'the note of the move removed',
    () => !existsSync(notes) || readdirSync(notes).every((name) => name === 'names'),
  );
});

test('a chapter leaving a folder named with "#", "%" and a space keeps its picture', async () => {
  await page('window.__KESTRANE_PAGE__.outside.routeFileOpen(arguments[0], null, null);', join(odd, '序.md'));
  await waitFor('the picture shown', async () => (await shownPictures(program)).some((p) => p.loaded));
  await page('void window.__KESTRANE_PAGE__.files.move(arguments[0], arguments[1]);', join(odd, '序.md'), book);
  const moved = join(book, '序.md');
  await waitFor(
    'the chapter moved, its link written anew',
    () => existsSync(moved) && readFileSync(moved, 'utf8').includes('%23'),
  );
  assert.equal(readFileSync(moved, 'utf8'), '# 序\n\n![一](%231%20100%25%20雾/pic%201.png)\n');
  await waitFor('the picture shown from the new place', async () => {
    const shown = await shownPictures(program);
    return shown.length === 1 && shown[0].loaded && shown[0].error === null;
  });
});

test('a chapter open with unsaved text in another window takes the links written after a move there, and keeps its typing', async () => {
  const switchTo = (handle) => program.session.command('POST', '/window', { handle });
  const main = await program.session.command('GET', '/window');
  const { handle: other } = await program.session.command('POST', '/window/new', { type: 'window' });
  await switchTo(other);
  await program.waitForPage();
  await program.session.executeAsync('window.__KESTRANE_PAGE__.openProject(arguments[0]).then(arguments[1]);', book);
  const chapter = join(book, '第三卷', '尾声.md');
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]).then(() => arguments[1](true));',
    chapter,
  );
  await page(
    'const doc = window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0]); doc.setText(doc.text + "海雾散了。\\n");',
    chapter,
  );

  await switchTo(main);
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.files.move(arguments[0], arguments[1]).then(() => arguments[2](true));',
    join(book, '第三卷'),
    join(book, '上部'),
  );
  const moved = join(book, '上部', '第三卷', '尾声.md');
  const relinked = '# 尾声\n\n![灯塔](../../images/灯塔.png)\n';
  assert.equal(readFileSync(moved, 'utf8'), relinked);

  await switchTo(other);
  const docOf = () =>
    page(
      'const doc = window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0]); return doc ? [doc.text, doc.dirty] : null;',
      moved,
    );
  await waitFor(
    'the new links in the other window, with the typing',
    async () => JSON.stringify(await docOf()) === JSON.stringify([`${relinked}海雾散了。\n`, true]),
  );
  // The file changed by the move is no question there, and saving keeps both.
  await waitFor('the file as the move left it known there', () =>
    page('return window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0]).savedText;', moved).then(
      (text) => text === relinked,
    ),
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.external.conflicts.length;'), 0);
  await program.session.executeAsync(
    'const t = window.__KESTRANE_PAGE__.tabs; t.saver.save(t.documents.get(arguments[0])).then((r) => arguments[1](r.ok));',
    moved,
  );
  assert.equal(readFileSync(moved, 'utf8'), `${relinked}海雾散了。\n`);
  assert.equal(await page('return window.__KESTRANE_PAGE__.external.conflicts.length;'), 0);
  await switchTo(main);
});
