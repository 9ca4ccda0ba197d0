import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepArtifact } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { decodePng, encodePng } from '../lib/png.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A Chinese novel made from the long-novel template, chapters in volume
// folders: pictures come into a chapter by a typed link, from the clipboard
// (Ctrl+V) and dropped from a file manager, and show; the book goes out
// through the installed Pandoc in the outline's order, as the editor shows
// it, with its pictures beside the HTML, into the folder the writer used last.

const home = makeHome();
const root = realpathSync(home);
const out = join(root, '导出');
const outside = join(root, '桌面');
let program;
let desktop;
let book;
let chapter;
let clipboardOwner = null;

const page = (script, ...args) => program.session.execute(script, ...args);
const editorText = () => page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
/** A picture of one colour, big enough to see. */
const picture = (width, height, rgb) => encodePng(width, Array.from({ length: height }, () => Array(width).fill([...rgb, 255]).flat()));
const LIGHTHOUSE = picture(240, 90, [200, 60, 40]);
const CLIPPED = picture(200, 70, [40, 90, 200]);
const PIER = picture(160, 60, [60, 150, 80]);
const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;

/** The pictures the editor shows: each one's caption and whether it has loaded. */
const shownPictures = () =>
  page(`return [...document.querySelectorAll('.cm-kestrane-image-widget')].map((box) => {
    const img = box.querySelector('img');
    return { alt: img?.alt ?? null, loaded: !!img && img.complete && img.naturalWidth > 0, error: box.querySelector('.cm-kestrane-image-error')?.textContent ?? null };
  });`);

/** Puts the cursor at the end of the chapter with the keyboard focus in the editor. */
async function focusEnd() {
  await page('const e = window.__KESTRANE_PAGE__.editors.editor("pane-1"); e.scrollToPosition(e.view().state.doc.length);');
  await waitFor('the editor focus', () => page("return document.activeElement?.classList.contains('cm-content') ?? false;"));
}

const storedImages = () => {
  const folder = join(book, '.kestrane', 'images');
  return existsSync(folder) ? readdirSync(folder).filter((name) => !name.endsWith('.kestrane-tmp')) : [];
};

before(async () => {
  mkdirSync(out);
  mkdirSync(outside);
  program = await startProgram({ home });
  await program.waitForPage();
  desktop = desktopOf(program);
  const made = await program.invoke('create_project_from_template', { templateId: 'long-novel', projectName: '雾港', parentDir: root, locale: 'zh-CN' });
  assert.equal(made.ok, true, JSON.stringify(made));
  book = made.value;
  chapter = join(book, '第一卷', '第一章.md');
  mkdirSync(join(book, 'images'));
  writeFileSync(join(book, 'images', '灯塔.png'), LIGHTHOUSE);
  writeFileSync(chapter, '# 第一章\n\n雾从海上来。\n');
  await program.openProject(book);
  await program.takeFocus();
  await page('window.__KESTRANE_PAGE__.outside.routeFileOpen(arguments[0], null, null);', chapter);
  await waitFor('the chapter in the editor', async () => (await editorText())?.startsWith('# 第一章') ?? false);
});

after(async () => {
  clipboardOwner?.kill();
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a typed link to a picture beside the volume shows the picture', async () => {
  await focusEnd();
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
  await waitFor('the picture', async () => (await shownPictures()).some((p) => p.alt === '灯塔' && p.loaded), { timeoutMs: 15_000 });
  keepArtifact('picture-typed-link.png', await program.screenshot());
});

test('Ctrl+V with a picture on the clipboard stores it in the project and shows it', async () => {
  const file = join(outside, 'clip.png');
  writeFileSync(file, CLIPPED);
  const env = { ...process.env, DISPLAY: desktop.display.DISPLAY, XAUTHORITY: desktop.display.XAUTHORITY };
  clipboardOwner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', file], { env, stdio: 'ignore' });
  await waitFor('the clipboard to hold the picture', async () => (await program.invoke('read_clipboard_image')).ok);
  await focusEnd();
  desktop.pressKeys('ctrl+v');
  const stored = await waitFor('the picture in the project', () => storedImages().find((name) => name.startsWith('paste-')));
  // The clipboard's pixels, as PNG again.
  const kept = decodePng(readFileSync(join(book, '.kestrane', 'images', stored)));
  assert.deepEqual([kept.width, kept.height, kept.pixel(10, 10)], [200, 70, hex([40, 90, 200])]);
  await waitFor('the link in the text', async () => (await editorText()).includes(`![pasted image](.kestrane/images/${stored})`));
  desktop.pressKeys('Return Return');
  await waitFor('the pasted picture shown', async () => (await shownPictures()).some((p) => p.alt === 'pasted image' && p.loaded), {
    timeoutMs: 15_000,
  });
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
  await waitFor('the dropped picture linked', async () => /!\[码头 夜\.png\]\(\.kestrane\/images\/\d+-.+\.png\)/.test(await editorText()));
  const name = storedImages().find((n) => n.endsWith('.png') && !n.startsWith('paste-'));
  assert.deepEqual(readFileSync(join(book, '.kestrane', 'images', name)), PIER);
  assert.equal(await page("return document.body.innerText.includes('不是文本文件') || document.body.innerText.includes('not a text file');"), false);
  await waitFor('every picture shown', async () => {
    const shown = await shownPictures();
    return shown.length >= 3 && shown.every((p) => p.loaded);
  }, { timeoutMs: 15_000 });
  // The cursor on the heading: every picture line shows its picture.
  desktop.pressKeys('ctrl+Home');
  await waitFor('all three pictures drawn', async () => (await shownPictures()).filter((p) => p.loaded).length === 3);
  const shot = await program.screenshot();
  keepArtifact('pictures-in-chapter.png', shot);
  const screen = decodePng(shot);
  const colours = new Set();
  for (let y = 0; y < screen.height; y += 4) for (let x = 0; x < screen.width; x += 4) colours.add(screen.pixel(x, y));
  for (const rgb of [[200, 60, 40], [40, 90, 200], [60, 150, 80]]) assert.ok(colours.has(hex(rgb)), `${hex(rgb)} on screen`);
  desktop.pressKeys('ctrl+s');
  // (A save may rename the chapter after its heading.)
  await waitFor('the chapter saved', () =>
    readdirSync(join(book, '第一卷')).some((name) => readFileSync(join(book, '第一卷', name), 'utf8').includes('码头 夜.png')),
  );
});

async function openExportDialog() {
  await page('window.__KESTRANE_PAGE__.stores.exportRequest.open = true;');
  await waitFor('the export dialog with its files', () =>
    page("return document.querySelector('[data-pandoc-status]')?.dataset.pandocStatus === 'found' && document.querySelectorAll('[data-export-file]').length > 0;"),
  );
}

const listedFiles = () => page("return [...document.querySelectorAll('[data-export-file]')].map((box) => [box.dataset.exportFile, box.checked]);");

test('the export lists the files in the outline order, leaves out what the writer unticks, and keeps the pictures and tables', async () => {
  writeFileSync(join(book, '第一卷', '第二章.md'), '---\n作者: 某\n---\n# 第二章\n\n- 灯塔\n- 码头\n| 地点 | 时间 |\n| --- | --- |\n| 雾港 | 清晨 |\n\n~~旧稿~~\n');
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
  await openExportDialog();
  const files = await listedFiles();
  // The notes the outline names first, in its order, then the chapters as the tree has them.
  assert.deepEqual(files.slice(0, 3), [['大纲.md', true], ['人物设定.md', true], ['世界观.md', true]]);
  assert.ok(files.slice(3).every(([name]) => /^第[一二]卷\//.test(name)), files.join());
  assert.equal(files.length, 8);

  // By keyboard: into the list, untick the three notes.
  await page("document.querySelector('[data-export-file]').focus();");
  desktop.pressKeys('space Down space Down space');
  await waitFor('the notes left out', async () => (await listedFiles()).slice(0, 3).every(([, on]) => !on));
  assert.ok((await listedFiles()).slice(3).every(([, on]) => on));
  assert.deepEqual(await page('const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];'), ['solid', '2px']);

  await page(
    `const input = document.querySelector('[data-export-folder]');
     input.value = arguments[0]; input.dispatchEvent(new Event('input', { bubbles: true }));`,
    out,
  );
  keepArtifact('export-dialog-files-zh.png', await program.screenshot());
  await program.session.click('[data-export-submit]');
  await waitFor('the export to finish', () => page("return document.querySelector('[data-export-done]') !== null;"), { timeoutMs: 90_000 });

  const html = readFileSync(join(out, '雾港.html'), 'utf8');
  assert.doesNotMatch(html, /大纲|人物设定|世界观/);
  const order = ['雾从海上来', '<th>地点</th>'].map((text) => html.indexOf(text));
  assert.ok(order[0] >= 0 && order[1] > order[0], order.join());
  assert.match(html, /<del>旧稿<\/del>/);
  assert.doesNotMatch(html, /作者/);
  // Every picture of the page is a file beside it.
  const sources = [...html.matchAll(/<img\s+src="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(sources.length, 3, sources.join());
  for (const source of sources) {
    assert.ok(source.startsWith('雾港_files/'), source);
    assert.ok(existsSync(join(out, source)), source);
  }

  // The dialog opens again in the folder of this project's last export, the notes still left out.
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
  await openExportDialog();
  assert.equal(await page("return document.querySelector('[data-export-folder]').value;"), out);
  assert.deepEqual((await listedFiles()).map(([, on]) => on), [false, false, false, true, true, true, true, true]);
  desktop.pressKeys('Escape');
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
});
