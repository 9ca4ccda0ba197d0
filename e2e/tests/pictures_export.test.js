import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepArtifact, keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { decodePng, encodePng } from '../lib/png.js';
import { shownPictures as pictures } from '../lib/pictures.js';
import { makeHome, startProgram } from '../lib/program.js';
import { json, startStandIn, writeSettings } from '../lib/standin.js';
import { waitFor } from '../lib/wait.js';
import { startWebdav } from '../lib/webdav.js';
import { KEY } from '../lib/webdriver.js';

// A Chinese novel made from the long-novel template, chapters in volume
// folders: pictures come into a chapter by a typed link, from the clipboard
// (Ctrl+V) and dropped from a file manager, and show; the links the editor
// writes lead from the chapter to the project's pictures. A snapshot brings
// back a pasted picture deleted since, and the chapter shows it again; a sync
// through a real WebDAV server (rclone) takes the project, its pasted pictures
// with it, to a second computer (a second program with a home of its own),
// where the chapter shows them too. The book goes out
// through the installed Pandoc in the outline's order, titled after the
// project, as the editor shows it, to HTML (pictures beside it, formulas as
// MathML), Word and EPUB, into the folder the writer used last; the chapter
// is published to a stand-in Ghost site and its pictures uploaded to a
// stand-in image host, each of which checks it got every picture's bytes.

const home = makeHome();
const root = realpathSync(home);
const out = join(root, '导出');
const outside = join(root, '桌面');
let program;
let desktop;
let book;
let chapter;
let clipboardOwner = null;
let service;
let webdav = null;
let other = null;

const page = (script, ...args) => program.session.execute(script, ...args);
const editorText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
/** A picture of one colour, big enough to see. */
const picture = (width, height, rgb) =>
  encodePng(
    width,
    Array.from({ length: height }, () =>
      Array(width)
        .fill([...rgb, 255])
        .flat(),
    ),
  );
const LIGHTHOUSE = picture(240, 90, [200, 60, 40]);
const CLIPPED = picture(200, 70, [40, 90, 200]);
const PIER = picture(160, 60, [60, 150, 80]);
const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;

const shownPictures = () => pictures(program);

const storedImages = () => {
  const folder = join(book, '.kestrane', 'images');
  return existsSync(folder) ? readdirSync(folder).filter((name) => !name.endsWith('.kestrane-tmp')) : [];
};

/** The stand-in Ghost site (publishing) and image host (uploads): each records what it gets. */
function answer(request, body) {
  if (request.url.startsWith('/ghost/') && !/^Ghost [\w-]+\.[\w-]+\.[\w-]+$/.test(request.headers.authorization ?? ''))
    return json(401, { errors: [{ message: 'no token' }] });
  const name = () => /filename="([^"]+)"/.exec(body.toString('latin1'))?.[1];
  if (request.method === 'GET' && request.url.startsWith('/ghost/api/admin/tags/')) return json(200, { tags: [] });
  if (request.method === 'POST' && request.url === '/ghost/api/admin/images/upload/')
    return json(201, { images: [{ url: `https://ghost.test/content/images/${name()}` }] });
  if (request.method === 'POST' && request.url === '/ghost/api/admin/posts/?source=html')
    return json(201, { posts: [{ id: 'p1', url: 'https://ghost.test/di-yi-zhang-wu-qi/' }] });
  if (request.method === 'POST' && request.url === '/custom/upload')
    return json(200, { data: { url: `https://own.test/${name()}` } });
  return json(404, { errors: [{ message: 'not found' }] });
}

/** Whether a recorded multipart body carries exactly these bytes as its file. */
const carries = (request, bytes) =>
  request.body.includes(Buffer.concat([Buffer.from('\r\n\r\n'), bytes, Buffer.from('\r\n--')]));

before(async () => {
  mkdirSync(out);
  mkdirSync(outside);
  service = await startStandIn(answer);
  writeSettings(home, {
    publish: {
      channels: [
        { id: 'ch-ghost', name: '雾港博客', platform: 'ghost', admin_url: service.base, api_key: 'key-id:00ff10a9' },
      ],
    },
    image_hosts: {
      hosts: [{ id: 'h-own', name: '自己的图床', provider: 'custom', post_url: `${service.base}/custom/upload` }],
      active_host_id: 'h-own',
      auto_on_paste: false,
    },
  });
  program = await startProgram({ home });
  await program.waitForPage();
  desktop = desktopOf(program);
  const made = await program.invoke('create_project_from_template', {
    templateId: 'long-novel',
    projectName: '雾港',
    parentDir: root,
    locale: 'zh-CN',
  });
  assert.equal(made.ok, true, JSON.stringify(made));
  book = made.value;
  chapter = join(book, '第一卷', '第一章.md');
  mkdirSync(join(book, 'images'));
  writeFileSync(join(book, 'images', '灯塔.png'), LIGHTHOUSE);
  writeFileSync(chapter, '---\ntitle: 第一章 雾起\ntags: [雾港, 小说]\n---\n# 第一章\n\n雾从海上来。\n');
  await program.openProject(book);
  await program.takeFocus();
  await page('window.__KESTRANE_PAGE__.outside.routeFileOpen(arguments[0], null, null);', chapter);
  await waitFor('the chapter in the editor', async () => (await editorText())?.includes('# 第一章') ?? false);
});

after(async () => {
  clipboardOwner?.kill();
  await other?.stop();
  await program?.stop();
  webdav?.stop();
  await service?.close();
  rmSync(home, { recursive: true, force: true });
});

test('a typed link to a picture beside the volume shows the picture', async () => {
  await program.focusEditorEnd();
  // (Chinese text goes in as an input method would commit it.)
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();
     const at = view.state.doc.length;
     view.dispatch({ changes: { from: at, insert: arguments[0] }, selection: { anchor: at + arguments[0].length }, userEvent: 'input.type' });`,
    '\n\n![灯塔](../images/灯塔.png)',
  );
  desktop.pressKeys('Return Return');
  await waitFor('the typed link', async () => (await editorText()).includes('![灯塔](../images/灯塔.png)'));
  // The cursor has left the picture's line: the picture shows in its place.
  await waitFor('the picture', async () => (await shownPictures()).some((p) => p.alt === '灯塔' && p.loaded), {
    timeoutMs: 15_000,
  });
  await keepScreenshot('picture-typed-link.png', program);
});

test('Ctrl+V with a picture on the clipboard stores it in the project and shows it', async () => {
  const file = join(outside, 'clip.png');
  writeFileSync(file, CLIPPED);
  const env = { ...process.env, DISPLAY: desktop.display.DISPLAY, XAUTHORITY: desktop.display.XAUTHORITY };
  clipboardOwner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', file], {
    env,
    stdio: 'ignore',
  });
  await waitFor('the clipboard to hold the picture', async () => (await program.invoke('read_clipboard_image')).ok);
  await program.focusEditorEnd();
  desktop.pressKeys('ctrl+v');
  const stored = await waitFor('the picture in the project', () =>
    storedImages().find((name) => name.startsWith('paste-')),
  );
  // The clipboard's pixels, as PNG again.
  const kept = decodePng(readFileSync(join(book, '.kestrane', 'images', stored)));
  assert.deepEqual([kept.width, kept.height, kept.pixel(10, 10)], [200, 70, hex([40, 90, 200])]);
  // Linked from the chapter, so any Markdown tool finds it: the chapter is in "第一卷/".
  await waitFor('the link in the text', async () =>
    (await editorText()).includes(`![pasted image](../.kestrane/images/${stored})`),
  );
  desktop.pressKeys('Return Return');
  await waitFor(
    'the pasted picture shown',
    async () => (await shownPictures()).some((p) => p.alt === 'pasted image' && p.loaded),
    {
      timeoutMs: 15_000,
    },
  );
  clipboardOwner.kill();
  clipboardOwner = null;
});

test('a picture dropped from a file manager onto the chapter is put into it', async () => {
  const dropped = join(outside, '码头 夜.png');
  writeFileSync(dropped, PIER);
  // Onto the last line, which is empty. (The page fills the window from its top left corner.)
  const end = await page(`const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();
    const at = view.coordsAtPos(view.state.doc.length); return [at.left + 20, (at.top + at.bottom) / 2];`);
  assert.equal(await desktop.dragFiles([dropped], { to: end.map(Math.round) }), 'copy');
  await waitFor('the dropped picture linked', async () =>
    /!\[码头 夜\.png\]\(\.\.\/\.kestrane\/images\/\d+-.+\.png\)/.test(await editorText()),
  );
  const name = storedImages().find((n) => n.endsWith('.png') && !n.startsWith('paste-'));
  assert.deepEqual(readFileSync(join(book, '.kestrane', 'images', name)), PIER);
  assert.equal(
    await page(
      "return document.body.innerText.includes('不是文本文件') || document.body.innerText.includes('not a text file');",
    ),
    false,
  );
  await waitFor(
    'every picture shown',
    async () => {
      const shown = await shownPictures();
      return shown.length >= 3 && shown.every((p) => p.loaded);
    },
    { timeoutMs: 15_000 },
  );
  // The cursor on the heading: every picture line shows its picture.
  desktop.pressKeys('ctrl+Home');
  await waitFor('all three pictures drawn', async () => (await shownPictures()).filter((p) => p.loaded).length === 3);
  const shot = await program.screenshot();
  keepArtifact('pictures-in-chapter.png', shot);
  const screen = decodePng(shot);
  const colours = new Set();
  for (let y = 0; y < screen.height; y += 4) for (let x = 0; x < screen.width; x += 4) colours.add(screen.pixel(x, y));
  for (const rgb of [
    [200, 60, 40],
    [40, 90, 200],
    [60, 150, 80],
  ])
    assert.ok(colours.has(hex(rgb)), `${hex(rgb)} on screen`);
  desktop.pressKeys('ctrl+s');
  // (A save may rename the chapter after its heading.)
  await waitFor('the chapter saved', () =>
    readdirSync(join(book, '第一卷')).some((name) =>
      readFileSync(join(book, '第一卷', name), 'utf8').includes('码头 夜.png'),
    ),
  );
});

/** The chapter file as saved: the one of the first volume that links the pasted picture. */
function savedChapter(folder = book) {
  const volume = join(folder, '第一卷');
  const name = readdirSync(volume).find(
    (n) => n.endsWith('.md') && readFileSync(join(volume, n), 'utf8').includes('../.kestrane/images/paste-'),
  );
  return name === undefined ? null : join(volume, name);
}

/**
 * Draws the picture of the line that links `name` anew, as the writer's cursor
 * passing over that line does: the line shows its source, then its picture again.
 */
async function redrawPicture(name) {
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();
     const doc = view.state.doc.toString();
     const line = view.state.doc.lineAt(doc.indexOf(arguments[0]));
     view.dispatch({ selection: { anchor: line.from }, userEvent: 'select' });
     view.dispatch({ selection: { anchor: 0 }, userEvent: 'select' });`,
    name,
  );
}

test('a snapshot brings the pasted picture back after it was deleted, and the chapter shows it again', async () => {
  const pasted = storedImages().find((name) => name.startsWith('paste-'));
  const file = join(book, '.kestrane', 'images', pasted);
  const bytes = readFileSync(file);
  await program.session.chords([KEY.Control, KEY.Shift, '3']);
  await waitFor('the snapshot panel', () =>
    page("return document.querySelector('[data-testid=snapshot-name]') !== null;"),
  );
  await page(
    'const field = document.querySelector("[data-testid=snapshot-name]"); field.value = arguments[0]; field.dispatchEvent(new Event("input", { bubbles: true }));',
    '配图定稿',
  );
  await program.session.click('[data-testid=snapshot-create]');
  await waitFor('the snapshot', () =>
    page("return document.querySelector('.snapshots .row .name')?.textContent === '配图定稿';"),
  );

  rmSync(file);
  // The preview reads the file again (once its short-lived copy of the picture has gone): it says the picture is missing.
  const missing = await waitFor(
    'the preview to miss the picture',
    async () => {
      await redrawPicture(pasted);
      return (await shownPictures()).find((p) => p.error?.includes(pasted))?.error;
    },
    { timeoutMs: 90_000 },
  );
  assert.equal(missing, `Image not found: ../.kestrane/images/${pasted}`);

  await program.session.click('.snapshots .row button.restore');
  await waitFor('the question', () => page("return document.querySelector('.snapshots .confirm') !== null;"));
  await program.session.click('.snapshots .row button.danger');
  await waitFor('the picture back on disk', () => existsSync(file) && readFileSync(file).equals(bytes));
  assert.ok(!storedImages().some((name) => name.endsWith('.kestrane-tmp')));
  await waitFor('the way back in the list', () =>
    page("return document.querySelector('.snapshots .row[data-undo]') !== null;"),
  );

  // The chapter shows the picture again by itself, read from the restored file.
  await waitFor('the preview to show the picture again', async () => {
    const shown = await shownPictures();
    return shown.length === 3 && shown.every((p) => p.loaded);
  });
  const shot = await program.screenshot();
  keepArtifact('picture-back-from-snapshot.png', shot);
  const screen = decodePng(shot);
  let blue = false;
  for (let y = 0; y < screen.height && !blue; y += 4)
    for (let x = 0; x < screen.width && !blue; x += 4) blue = screen.pixel(x, y) === hex([40, 90, 200]);
  assert.ok(blue, 'the pasted picture on screen');
  await program.session.chords([KEY.Control, KEY.Shift, '3']);
  await waitFor('the snapshot panel to close', () => page("return document.querySelector('.snapshots') === null;"));
});

/** Sets up the open project's sync in the settings and syncs once; resolves with the summary. */
async function syncFromSettings(prog, address) {
  const on = (script, ...args) => prog.session.execute(script, ...args);
  await on('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
  await waitFor('the settings screen', () => on("return document.querySelector('[data-section=sync]') !== null;"));
  await prog.session.click('[data-section=sync]');
  await waitFor('the sync form', () =>
    on(
      "return document.querySelector('[data-sync-form]') !== null && document.querySelector('[data-sync-status=idle]') !== null;",
    ),
  );
  await prog.session.type('[data-sync-field=url]', `${address}/`);
  await prog.session.type('[data-sync-field=username]', 'ana');
  await prog.session.type('[data-sync-field=password]', 'pw-1');
  await prog.session.click('[data-sync-field=enabled]');
  await prog.session.click('[data-sync-now]');
  const summary = await waitFor(
    'the sync summary',
    () => on("return document.querySelector('[data-sync-status=idle] [data-sync-summary]')?.textContent ?? null;"),
    {
      timeoutMs: 60_000,
    },
  );
  assert.equal(await on("return document.querySelector('[data-sync-errors]')?.textContent ?? null;"), null);
  return summary;
}

test('synced to a WebDAV server, the project reaches a second computer with its pasted pictures, and the chapter shows them there', async () => {
  const served = join(root, 'served');
  mkdirSync(served);
  webdav = await startWebdav(served);
  const address = webdav.base;

  assert.match(await syncFromSettings(program, address), /[1-9]\d* uploaded, 0 downloaded/);
  const remote = join(served, 'kestrane', '雾港');
  for (const name of storedImages())
    assert.ok(
      readFileSync(join(remote, '.kestrane', 'images', name)).equals(
        readFileSync(join(book, '.kestrane', 'images', name)),
      ),
      name,
    );
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = false;');

  // The second computer: a home of its own, an empty folder of the project's name, the same server.
  const otherHome = join(root, '另一台');
  const copy = join(otherHome, '雾港');
  mkdirSync(copy, { recursive: true });
  other = await startProgram({ home: otherHome });
  await other.waitForPage();
  await other.openProject(copy);
  await waitFor('the empty project', () =>
    other.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', copy),
  );
  assert.match(await syncFromSettings(other, address), /0 uploaded, [1-9]\d* downloaded/);

  // Every pasted or dropped picture arrived byte for byte, and the chapter's links lead to them from there.
  const there = savedChapter(copy);
  assert.equal(readFileSync(there, 'utf8'), readFileSync(savedChapter(), 'utf8'));
  const links = [...readFileSync(there, 'utf8').matchAll(/!\[[^\]]*\]\((\.\.\/[^)]+)\)/g)].map((m) => m[1]);
  assert.equal(links.length, 3, links.join());
  for (const link of links) {
    const target = join(dirname(there), decodeURI(link));
    const original = join(dirname(savedChapter()), decodeURI(link));
    assert.ok(readFileSync(target).equals(readFileSync(original)), link);
  }
  assert.deepEqual(readdirSync(join(copy, '.kestrane', 'images')).sort(), storedImages().sort());

  // Opened there, the chapter shows every picture.
  await other.session.execute('window.__KESTRANE_PAGE__.ui.settingsOpen = false;');
  await other.session.execute('window.__KESTRANE_PAGE__.outside.routeFileOpen(arguments[0], null, null);', there);
  await waitFor('the chapter and its pictures on the second computer', async () => {
    const shown = await other.session
      .execute(`return [...document.querySelectorAll('.cm-kestrane-image-widget')].map((box) => {
      const img = box.querySelector('img'); return !!img && img.complete && img.naturalWidth > 0; });`);
    return shown.length === 3 && shown.every(Boolean);
  });
  const shot = await other.screenshot();
  keepArtifact('pictures-on-second-computer.png', shot);
  const screen = decodePng(shot);
  const colours = new Set();
  for (let y = 0; y < screen.height; y += 4) for (let x = 0; x < screen.width; x += 4) colours.add(screen.pixel(x, y));
  for (const rgb of [
    [200, 60, 40],
    [40, 90, 200],
    [60, 150, 80],
  ])
    assert.ok(colours.has(hex(rgb)), `${hex(rgb)} on the second computer's screen`);
  await other.stop();
  other = null;
});

async function openExportDialog() {
  await page('window.__KESTRANE_PAGE__.stores.exportRequest.open = true;');
  await waitFor('the export dialog with its files', () =>
    page(
      "return document.querySelector('[data-pandoc-status]')?.dataset.pandocStatus === 'found' && document.querySelectorAll('[data-export-file]').length > 0;",
    ),
  );
}

const listedFiles = () =>
  page(
    "return [...document.querySelectorAll('[data-export-file]')].map((box) => [box.dataset.exportFile, box.checked]);",
  );

const CHAPTERS = ['第一卷/第一章.md', '第一卷/第二章.md', '第一卷/第三章.md', '第二卷/第四章.md', '第二卷/第五章.md'];

/** The members of a zip file (Word, EPUB), through unzip. */
const zipMembers = (file) => spawnSync('unzip', ['-Z1', file], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
const zipMember = (file, member) =>
  spawnSync('unzip', ['-p', file, member], { encoding: 'utf8', maxBuffer: 1 << 26 }).stdout;
const zipBytes = (file, member) => spawnSync('unzip', ['-p', file, member], { maxBuffer: 1 << 26 }).stdout;

/** The three pictures of the chapter, as the files they are on disk. */
function chapterPictures() {
  const images = join(book, '.kestrane', 'images');
  return [
    readFileSync(join(book, 'images', '灯塔.png')),
    ...storedImages()
      .sort()
      .map((name) => readFileSync(join(images, name))),
  ];
}

async function exportAs(format) {
  await program.session.click(`[data-export-format=${format}]`);
  await program.session.click('[data-export-submit]');
  await waitFor(
    `the ${format} export to finish`,
    () => page("return document.querySelector('[data-export-done]') !== null;"),
    { timeoutMs: 90_000 },
  );
}

test("the export ticks the outline's chapters, titles the book after the project, and takes every picture to HTML, Word and EPUB", async () => {
  writeFileSync(
    join(book, '第一卷', '第二章.md'),
    '---\n作者: 某\n---\n# 第二章\n\n- 灯塔\n- 码头\n| 地点 | 时间 |\n| --- | --- |\n| 雾港 | 清晨 |\n\n~~旧稿~~ 潮高 $h^2$ 米。\n',
  );
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
  await openExportDialog();
  const files = await listedFiles();
  // The outline's chapters first, in its order and ticked; the notes after them, unticked.
  assert.deepEqual(
    files.slice(0, 5),
    CHAPTERS.map((name) => [name, true]),
  );
  assert.deepEqual(
    files
      .slice(5)
      .map(([name, on]) => [name, on])
      .sort(),
    [
      ['世界观.md', false],
      ['人物设定.md', false],
      ['大纲.md', false],
    ].sort(),
  );
  assert.equal(await page("return document.querySelector('[data-export-title]').value;"), '雾港');

  // By keyboard: into the list, untick the third and fifth chapters.
  await page("document.querySelector('[data-export-file]').focus();");
  desktop.pressKeys('Down Down space Down Down space');
  await waitFor('two chapters left out', async () => (await listedFiles()).filter(([, on]) => on).length === 3);
  assert.deepEqual(
    (await listedFiles()).slice(0, 5).map(([, on]) => on),
    [true, true, false, true, false],
  );
  assert.deepEqual(
    await page('const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];'),
    ['solid', '2px'],
  );

  await page(
    `const input = document.querySelector('[data-export-folder]');
     input.value = arguments[0]; input.dispatchEvent(new Event('input', { bubbles: true }));`,
    out,
  );
  await keepScreenshot('export-dialog-files-zh.png', program);
  await exportAs('html');

  const html = readFileSync(join(out, '雾港.html'), 'utf8');
  // Titled after the project; the first chapter's front-matter title is no book title.
  assert.match(html, /<title>雾港<\/title>/);
  assert.doesNotMatch(html, /<title>第一章/);
  assert.doesNotMatch(html, /大纲|人物设定|世界观|第三章/);
  const order = ['雾从海上来', '<th>地点</th>'].map((text) => html.indexOf(text));
  assert.ok(order[0] >= 0 && order[1] > order[0], order.join());
  assert.match(html, /<del>旧稿<\/del>/);
  assert.doesNotMatch(html, /作者/);
  // The formula is MathML: nothing to fetch from the network.
  assert.match(html, /<math[^>]*>[\s\S]*<\/math>/);
  assert.doesNotMatch(html, /\$h\^2\$|<script/);
  // Every picture of the page is a file beside it, with the picture's bytes.
  const sources = [...html.matchAll(/<img\s+src="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(sources.length, 3, sources.join());
  const beside = sources.map((source) => {
    assert.ok(source.startsWith('雾港_files/'), source);
    return readFileSync(join(out, source));
  });
  for (const picture of chapterPictures())
    assert.ok(
      beside.some((b) => b.equals(picture)),
      'a picture is missing beside the page',
    );

  for (const format of ['docx', 'epub']) {
    await program.session.click('[data-export-again]');
    await waitFor('the form again', () => page("return document.querySelector('[data-export-submit]') !== null;"));
    await exportAs(format);
    const file = join(out, `雾港.${format}`);
    const media = zipMembers(file).filter((m) => /media\//.test(m));
    const bytes = media.map((m) => zipBytes(file, m));
    for (const picture of chapterPictures())
      assert.ok(
        bytes.some((b) => b.equals(picture)),
        `a picture is missing from the ${format}`,
      );
    if (format === 'docx') {
      assert.match(zipMember(file, 'docProps/core.xml'), /<dc:title>雾港<\/dc:title>/);
      assert.match(zipMember(file, 'word/document.xml'), /雾从海上来/);
    } else {
      const opf = zipMembers(file).find((m) => m.endsWith('.opf'));
      assert.match(zipMember(file, opf), />雾港<\/dc:title>/);
    }
  }

  // The dialog opens again in the folder of this project's last export, the same chapters left out.
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
  await openExportDialog();
  assert.equal(await page("return document.querySelector('[data-export-folder]').value;"), out);
  assert.deepEqual(
    (await listedFiles()).map(([, on]) => on),
    [true, true, false, true, false, false, false, false],
  );
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
});

test('the chapter publishes with every picture, titled and tagged from its front matter, with a pinyin slug', async () => {
  service.requests.length = 0;
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () =>
    page("return document.querySelector('[data-share-channel=ch-ghost]') !== null;"),
  );
  // A press outside the menu closes it.
  await program.session.click('.cm-content');
  await waitFor('the menu to close', () => page("return document.querySelector('[data-share-menu]') === null;"));
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () =>
    page("return document.querySelector('[data-share-channel=ch-ghost]') !== null;"),
  );
  await program.session.click('[data-share-channel=ch-ghost]');
  await waitFor('the pinyin slug', () =>
    page("return document.querySelector('[data-publish-field=slug]')?.value === 'di-yi-zhang-wu-qi';"),
  );
  assert.equal(await page("return document.querySelector('[data-publish-field=title]').value;"), '第一章 雾起');
  assert.deepEqual(
    await page("return [...document.querySelectorAll('[data-publish-tag]')].map((p) => p.dataset.publishTag);"),
    ['雾港', '小说'],
  );
  await keepScreenshot('publish-dialog-chinese-chapter.png', program);
  await program.session.click('[data-publish-submit]');
  await waitFor(
    'the published link',
    () => page("return document.querySelector('[data-publish-link]')?.textContent ?? null;"),
    { timeoutMs: 60_000 },
  );

  const uploads = service.requests.filter((r) => r.url === '/ghost/api/admin/images/upload/');
  assert.equal(uploads.length, 3);
  for (const picture of chapterPictures())
    assert.ok(
      uploads.some((r) => carries(r, picture)),
      'a picture did not reach the site',
    );
  const post = JSON.parse(
    service.requests.find((r) => r.url === '/ghost/api/admin/posts/?source=html').body.toString('utf8'),
  ).posts[0];
  assert.equal(post.title, '第一章 雾起');
  assert.equal(post.slug, 'di-yi-zhang-wu-qi');
  assert.deepEqual(post.tags, [{ name: '雾港' }, { name: '小说' }]);
  const targets = [...post.html.matchAll(/<img\s+src="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(targets.length, 3, post.html);
  assert.ok(
    targets.every((t) => t.startsWith('https://ghost.test/content/images/')),
    targets.join(),
  );
  await program.session.click('[data-publish-close]');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-publish-dialog]') === null;"));
});

test("uploading the chapter's local pictures sends each one and points its link at the host", async () => {
  service.requests.length = 0;
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () => page("return document.querySelector('[data-share-upload-images]') !== null;"));
  await program.session.click('[data-share-upload-images]');
  await waitFor(
    'every picture uploaded',
    async () => ((await editorText()).match(/\]\(https:\/\/own\.test\//g) ?? []).length === 3,
    {
      timeoutMs: 30_000,
    },
  );
  const uploads = service.requests.filter((r) => r.url === '/custom/upload');
  assert.equal(uploads.length, 3);
  for (const picture of chapterPictures())
    assert.ok(
      uploads.some((r) => carries(r, picture)),
      'a picture did not reach the host',
    );
  assert.ok(
    (await page("return [...document.querySelectorAll('[data-notice]')].map((n) => n.textContent);")).some((t) =>
      t.includes('已上传 3 张图片'),
    ),
  );
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
});
