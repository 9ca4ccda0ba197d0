import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { fillField, openExportDialog } from '../lib/exportDialog.js';
import { encodePng } from '../lib/png.js';
import { makeHome, startOnProject, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Exporting a project through the installed Pandoc from the export dialog,
// reached by the keyboard through the command palette: the file lands where
// the writer said, and options that would write elsewhere are refused with
// the reason.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const out = join(realpathSync(home), 'Exports');

let program;
let desktop;
/** A small picture of one colour. */
const picture = (rgb) =>
  encodePng(
    4,
    Array.from({ length: 4 }, () =>
      Array(4)
        .fill([...rgb, 255])
        .flat(),
    ),
  );
const page = (script, ...args) => program.session.execute(script, ...args);

const openDialog = () => openExportDialog(desktop, page);
const fill = (selector, text) => fillField(page, selector, text);

before(async () => {
  mkdirSync(join(novel, 'Part One'), { recursive: true });
  mkdirSync(out);
  writeFileSync(join(novel, '1 Start.md'), '# The Ferry\n\nIt left at *dawn*.\n');
  writeFileSync(join(novel, '2 River.md'), '# 第二章\n\n河水很深。\n\n![river](img/river.png)\n');
  mkdirSync(join(novel, 'img'));
  writeFileSync(
    join(novel, 'img', 'river.png'),
    Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
      'base64',
    ),
  );
  writeFileSync(join(novel, 'Part One', 'prologue.md'), '# Prologue\n\nBefore everything.\n');
  writeFileSync(join(novel, 'notes.txt'), 'not a manuscript');
  program = await startOnProject(novel, { home });
  desktop = desktopOf(program);
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('the project is exported to HTML from the dialog, by keyboard', async () => {
  await openDialog();
  assert.match(await page("return document.querySelector('[data-pandoc-status]').textContent;"), /Pandoc: pandoc \d/);
  // The first field, the chosen format, holds the focus with a visible ring.
  await waitFor('the format to take the focus', () =>
    page('return document.activeElement?.dataset.exportFormat ?? null;'),
  );
  assert.equal(await page('return document.activeElement.dataset.exportFormat;'), 'html');
  assert.deepEqual(
    await page('const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];'),
    ['solid', '2px'],
  );
  await fill('[data-export-folder]', out);
  await fill('[data-export-name]', 'The Ferry');
  await fill('[data-export-extra]', '--metadata="title:The Ferry" --self-contained');
  assert.equal(
    await page("return document.querySelector('[data-export-path]').textContent;"),
    join(out, 'The Ferry.html'),
  );
  await keepScreenshot('export-dialog.png', program);

  const temporary = () => readdirSync(tmpdir()).filter((name) => name.startsWith('kestrane-export-'));
  const before = temporary();
  await program.session.click('[data-export-submit]');
  await waitFor(
    'the export to finish',
    () => page("return document.querySelector('[data-export-done]')?.textContent ?? null;"),
    {
      timeoutMs: 60_000,
    },
  );
  assert.equal(
    await page("return document.querySelector('[data-export-done]').textContent;"),
    `Exported to ${join(out, 'The Ferry.html')}`,
  );
  await keepScreenshot('export-done.png', program);
  const html = readFileSync(join(out, 'The Ferry.html'), 'utf8');
  assert.match(html, /^<!DOCTYPE html>/);
  assert.match(html, /<title>The Ferry<\/title>/);
  // The tree's order: the folder first, then the chapters by number.
  const order = ['Before everything.', 'It left at', '河水很深。'].map((text) => html.indexOf(text));
  assert.ok(
    order.every((at) => at >= 0),
    order.join(),
  );
  assert.deepEqual(
    [...order].sort((a, b) => a - b),
    order,
  );
  assert.match(html, /<em>dawn<\/em>/);
  assert.doesNotMatch(html, /not a manuscript/);
  // The chapter's image is found beside the chapter, not beside the program.
  assert.match(html, /<img src="data:image\/png;base64,iVBORw0KGgo/);
  // The export's own input file is gone.
  assert.deepEqual(
    temporary().filter((name) => !before.includes(name)),
    [],
  );

  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
});

test('an option that would write elsewhere is refused with its reason, and the form stays', async () => {
  await openDialog();
  const elsewhere = join(out, 'elsewhere.html');
  await fill('[data-export-folder]', out);
  await fill('[data-export-name]', 'Second');
  await fill('[data-export-extra]', `--toc -so${elsewhere}`);
  await program.session.click('[data-export-submit]');
  await waitFor('the reason', () => page("return document.querySelector('[data-export-error]')?.textContent ?? null;"));
  assert.equal(
    await page("return document.querySelector('[data-export-error]').textContent;"),
    `Invalid input: Forbidden argument in extra_args: -so${elsewhere}`,
  );
  assert.equal(await page("return document.querySelector('[data-export-name]').value;"), 'Second');
  assert.equal(existsSync(elsewhere), false);
  assert.equal(existsSync(join(out, 'Second.html')), false);
  await keepScreenshot('export-refused.png', program);

  // In Chinese.
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
  await waitFor('the Chinese dialog', () =>
    page("return document.querySelector('[data-dialog=export] h2')?.textContent === '导出项目';"),
  );
  await keepScreenshot('export-dialog-zh.png', program);
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
});

test("a file among the extra options joins the book, and an EPUB's cover is the project's", async () => {
  // The writer keeps an afterword in the project (not a manuscript) and names
  // it among the options; a chapter's front matter names the cover beside it
  // in the project. The output folder holds a stranger's file of each name.
  const cover = picture([200, 60, 40]);
  writeFileSync(join(novel, 'img', 'cover.png'), cover);
  mkdirSync(join(out, 'img'), { recursive: true });
  writeFileSync(join(out, 'img', 'cover.png'), picture([40, 90, 200]));
  writeFileSync(join(novel, 'afterword.txt'), 'Written *after* the book.\n');
  writeFileSync(join(out, 'afterword.txt'), "A stranger's afterword.\n");
  const covered = join(novel, '0 Cover.md');
  writeFileSync(covered, '---\ncover-image: img/cover.png\n---\n# Cover\n\nThe first page.\n');
  try {
    await openDialog();
    await program.session.click('[data-export-format=epub]');
    await fill('[data-export-folder]', out);
    await fill('[data-export-name]', 'Covered');
    await fill('[data-export-extra]', '--toc afterword.txt');
    await program.session.click('[data-export-submit]');
    await waitFor(
      'the export to end',
      () =>
        page(
          "return document.querySelector('[data-export-done]')?.textContent ?? document.querySelector('[data-export-error]')?.textContent ?? null;",
        ),
      { timeoutMs: 60_000 },
    );
    assert.equal(
      await page("return document.querySelector('[data-export-error]')?.textContent ?? null;"),
      null,
      'the export failed',
    );
    const epub = join(out, 'Covered.epub');
    const member = (name) => spawnSync('unzip', ['-p', epub, name], { maxBuffer: 1 << 24 }).stdout;
    assert.deepEqual(member('EPUB/media/cover.png'), cover);
    const members = spawnSync('unzip', ['-Z1', epub], { encoding: 'utf8' }).stdout.split('\n');
    const text = members
      .filter((name) => name.endsWith('.xhtml'))
      .map((name) => member(name).toString('utf8'))
      .join('');
    assert.equal(text.split('Written <em>after</em> the book.').length, 2, 'the afterword once');
    assert.ok(!text.includes('stranger'), "a stranger's afterword");
    desktop.pressKeys('Escape');
    await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
  } finally {
    rmSync(covered);
    rmSync(join(novel, 'afterword.txt'));
  }
});

test("front matter Pandoc cannot read is named by its chapter and the chapter's line", async () => {
  const broken = join(novel, 'Part One', '3 Broken.md');
  writeFileSync(broken, '---\ntitle: Broken\n\tmood: calm\n---\n# Broken\n');
  try {
    await openDialog();
    await fill('[data-export-folder]', out);
    await fill('[data-export-name]', 'Broken');
    await program.session.click('[data-export-submit]');
    await waitFor('the reason', () =>
      page("return document.querySelector('[data-export-error]')?.textContent ?? null;"),
    );
    assert.equal(
      await page("return document.querySelector('[data-export-error]').textContent;"),
      `Pandoc error: the front matter of ${broken} cannot be read, at its line 3: mapping values are not allowed in this context`,
    );
    assert.equal(existsSync(join(out, 'Broken.html')), false);
    await keepScreenshot('export-front-matter.png', program);
    await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
    await waitFor('the reason in Chinese', () =>
      page("return document.querySelector('[data-export-error]')?.textContent.startsWith('Pandoc 出错') ?? false;"),
    );
    assert.equal(
      await page("return document.querySelector('[data-export-error]').textContent;"),
      `Pandoc 出错：无法读取 ${broken} 开头的元数据，问题在其第 3 行：mapping values are not allowed in this context`,
    );
    await keepScreenshot('export-front-matter-zh.png', program);
  } finally {
    await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
    desktop.pressKeys('Escape');
    await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
    rmSync(broken);
  }
});

test('an option that makes Pandoc print and stop is refused by name, in English and Chinese', async () => {
  try {
    await openDialog();
    await fill('[data-export-folder]', out);
    await fill('[data-export-name]', 'Printed');
    await fill('[data-export-extra]', '--toc --version');
    await program.session.click('[data-export-submit]');
    await waitFor('the reason', () =>
      page("return document.querySelector('[data-export-error]')?.textContent ?? null;"),
    );
    assert.equal(
      await page("return document.querySelector('[data-export-error]').textContent;"),
      'Invalid input: --version makes Pandoc print its own information and stop without a book: take it out of the extra options',
    );
    assert.equal(existsSync(join(out, 'Printed.html')), false);
    await keepScreenshot('export-option-prints.png', program);
    await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
    await waitFor('the reason in Chinese', () =>
      page("return document.querySelector('[data-export-error]')?.textContent.startsWith('输入无效') ?? false;"),
    );
    assert.equal(
      await page("return document.querySelector('[data-export-error]').textContent;"),
      '输入无效：--version 会让 Pandoc 只显示它自己的信息后停止，不生成书：请从额外选项中去掉它',
    );
    await keepScreenshot('export-option-prints-zh.png', program);
  } finally {
    await page("window.__KESTRANE_PAGE__.i18n.locale = 'en';");
    desktop.pressKeys('Escape');
    await waitFor('the dialog to close', () => page("return document.querySelector('[data-dialog=export]') === null;"));
  }
});

test("the settings name the Pandoc in use and keep the writer's own choice", async () => {
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
  await waitFor('the settings screen', () => page("return document.querySelector('[data-section=editor]') !== null;"));
  await program.session.click('[data-section=editor]');
  await waitFor('the Pandoc status', () =>
    page("return document.querySelector('[data-pandoc-setting-status]')?.dataset.pandocSettingStatus === 'found';"),
  );
  await page("document.querySelector('[data-setting=pandoc]').scrollIntoView();");
  const stored = () => JSON.parse(readFileSync(join(home, '.kestrane', 'settings.json'), 'utf8')).pandoc_path;

  await fill('[data-pandoc-path]', '  /nowhere/pandoc ');
  await program.session.click('[data-pandoc-save]');
  await waitFor(
    'the choice on disk',
    () => existsSync(join(home, '.kestrane', 'settings.json')) && stored() === '/nowhere/pandoc',
  );
  await waitFor('the hint that it does not run', () =>
    page("return document.querySelector('[data-setting=pandoc] [role=status]') !== null;"),
  );
  assert.match(await page("return document.querySelector('[data-pandoc-setting-status]').textContent;"), /\(pandoc\)/);
  await keepScreenshot('export-pandoc-setting.png', program);

  await fill('[data-pandoc-path]', '');
  await program.session.click('[data-pandoc-save]');
  await waitFor('the choice cleared', () => stored() === undefined);
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = false;');
});

test('without Pandoc the dialog says how to install it and offers no export', async () => {
  // A second run of the program that finds no Pandoc: none on the search
  // path under the name it looks for, none in the install locations.
  const bare = await startProgram({
    home,
    env: { KESTRANE_TEST_PANDOC_NAME: 'kestrane-no-such-pandoc', KESTRANE_TEST_PANDOC_LOCATIONS: '' },
  });
  try {
    await bare.waitForPage();
    const run = (script, ...args) => bare.session.execute(script, ...args);
    const keys = desktopOf(bare);
    await bare.openProject(novel);
    await bare.takeFocus();
    await openExportDialog(keys, run, 'missing');
    assert.match(
      await run("return document.querySelector('[data-pandoc-status]').textContent;"),
      /sudo apt install pandoc/,
    );
    assert.equal(await run("return document.querySelector('[data-export-submit]').disabled;"), true);
    await keepScreenshot('export-pandoc-missing.png', bare);
  } finally {
    await bare.stop();
  }
});
