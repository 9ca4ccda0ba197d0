import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { json, startStandIn, writeSettings } from '../lib/standin.js';
import { waitFor } from '../lib/wait.js';

// The Chinese interface, switched on while the program runs, where things go
// wrong: a blog and an image host whose server has stopped, and a chapter
// that cannot be saved on a full disk (a small file system of its own holds
// the project). The writer reads each in Chinese, with the words of the
// system or the network library only as a detail; pictures that fail alike
// are told once; a channel is shown by its platform's name; and the share
// menu opens beside its button, so that a second press on it closes it.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'ch.md');
const dialogLog = join(home, 'dialogs.jsonl');
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
const TEXT = [
  '# 第一章 雾港',
  '',
  '![雾](img/fog.png) ![港](img/port.png) ![船](img/boat.png)',
  '',
  '雾从海上来。',
  '',
].join('\n');
const REFUSED = '服务器拒绝了连接';

let program;
let mounted = false;
const page = (script, ...args) => program.session.execute(script, ...args);
const noticeTexts = () =>
  page("return [...document.querySelectorAll('[data-notice]')].map((n) => n.textContent.trim());");
const menuOpen = () => page("return document.querySelector('[data-share-menu]') !== null;");

/** `text` without its parenthesised details, checked for English words other than `own` (the writer's names). */
function englishWords(text, own = []) {
  const bare = own.reduce((rest, name) => rest.split(name).join(' '), text.replace(/（[^（）]*）/g, ' '));
  return bare.match(/[A-Za-z]{2,}/g) ?? [];
}

/** The open menu stands whole inside the window and leaves the control `selector` uncovered. */
async function assertBesideAndInside(selector) {
  const boxes = await page(
    `const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
     return { control: box(document.querySelector(arguments[0])), menu: box(document.querySelector('[role=menu]')),
              width: innerWidth, height: innerHeight };`,
    selector,
  );
  const { control, menu } = boxes;
  assert.ok(
    menu.left >= 0 && menu.top >= 0 && menu.right <= boxes.width && menu.bottom <= boxes.height,
    JSON.stringify(boxes),
  );
  const overlaps =
    menu.left < control.right && menu.right > control.left && menu.top < control.bottom && menu.bottom > control.top;
  assert.equal(overlaps, false, JSON.stringify(boxes));
}

before(async () => {
  mkdirSync(novel, { recursive: true });
  // A file system of a few hundred KiB of its own for the project (as root,
  // which CI is); elsewhere the full disk's test is skipped.
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=384k,mode=0755', 'kestrane-e2e', novel], { stdio: 'ignore' });
    mounted = true;
  } catch {
    mounted = false;
  }
  mkdirSync(join(novel, 'img'), { recursive: true });
  writeFileSync(chapter, TEXT);
  for (const name of ['fog', 'port', 'boat']) writeFileSync(join(novel, 'img', `${name}.png`), PNG);

  // The blog and the image host answer on this machine until the stand-in stops.
  const service = await startStandIn(() => json(200, {}));
  writeSettings(home, {
    publish: {
      channels: [
        {
          id: 'ch-wp',
          name: '雾港博客',
          platform: 'wordpress_self_hosted',
          site_url: service.base,
          username: 'ana',
          app_password: 'abcd efgh',
        },
      ],
    },
    image_hosts: {
      hosts: [
        {
          id: 'h-own',
          name: '自己的图床',
          provider: 'custom',
          post_url: `${service.base}/upload`,
          bearer: 'own-token',
        },
      ],
      active_host_id: 'h-own',
      auto_on_paste: false,
    },
  });
  await service.close();

  program = await startProgram({ home, env: { KESTRANE_TEST_DIALOG_LOG: dialogLog } });
  await program.waitForPage();
  await program.openProject(novel);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await program.takeFocus();
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  await waitFor('the Chinese share button', () =>
    page(
      "return document.querySelector('[data-share-button=\"pane-1\"]')?.textContent.trim() === '分享 / 导出 / 发布';",
    ),
  );
});

after(async () => {
  await program?.stop();
  if (mounted) execFileSync('umount', ['-l', novel], { stdio: 'ignore' });
  rmSync(home, { recursive: true, force: true });
});

test('the share menu opens beside its button, whole inside the window, and a second press closes it', async () => {
  await page('window.__KESTRANE_PAGE__.notices.reset();');
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () => page("return document.querySelector('[data-share-channel=ch-wp]') !== null;"));
  await assertBesideAndInside('[data-share-button="pane-1"]');
  // The channel by its name, the platform by its own.
  const item = await page(
    "return document.querySelector('[data-share-channel=ch-wp]').textContent.replace(/\\s+/g, ' ').trim();",
  );
  assert.equal(item, '发布到 雾港博客 WordPress（自建）');
  await keepScreenshot('writer-language-share-menu.png', program);

  // The second press lands on the button, not on an item: the menu closes and nothing starts.
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the menu to close', async () => !(await menuOpen()));
  assert.deepEqual(
    (await noticeTexts()).filter((text) => text.includes('上传')),
    [],
  );
  assert.equal(await page('return document.activeElement?.dataset.shareButton ?? null;'), 'pane-1');
});

test("the sidebar's header menus open beside their buttons too, and a second press closes them", async () => {
  for (const [selector, picture] of [
    ['button.sort-button', 'writer-language-sort-menu.png'],
    ['button.header-menu-button', 'writer-language-sidebar-menu.png'],
  ]) {
    await program.session.click(selector);
    await waitFor('the menu', () => page("return document.querySelector('[role=menu]') !== null;"));
    await assertBesideAndInside(selector);
    await keepScreenshot(picture, program);
    await program.session.click(selector);
    await waitFor('the menu to close', () => page("return document.querySelector('[role=menu]') === null;"));
  }
});

test('a blog whose server has stopped is said in Chinese, the network library\u2019s words only as a detail', async () => {
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () => page("return document.querySelector('[data-share-channel=ch-wp]') !== null;"));
  await program.session.click('[data-share-channel=ch-wp]');
  await waitFor('the publish dialog', () => page("return document.querySelector('[data-publish-submit]') !== null;"));
  await program.session.click('[data-publish-submit]');
  const error = await waitFor(
    'the failure',
    () => page("return document.querySelector('[data-publish-error]')?.textContent.trim() ?? null;"),
    {
      timeoutMs: 30_000,
    },
  );
  assert.match(error, new RegExp(`^上传图片 img/fog\\.png 失败：网络错误：${REFUSED}`), error);
  assert.match(error, /（Failed to connect to 127\.0\.0\.1 port \d+/, error);
  assert.deepEqual(englishWords(error, ['img/fog.png']), [], error);
  await keepScreenshot('writer-language-publish-refused.png', program);
  desktopOf(program).pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-publish-dialog]') === null;"));
});

test('pictures that fail to upload alike are told once, in Chinese', async () => {
  await page('window.__KESTRANE_PAGE__.notices.reset();');
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the upload item', () =>
    page("return document.querySelector('[data-share-upload-images]')?.textContent.trim() === '上传本地图片到…';"),
  );
  await program.session.click('[data-share-upload-images]');
  const notice = await waitFor(
    'the outcome',
    async () => (await noticeTexts()).find((text) => text.includes('已上传 0/3；3 张失败。')),
    { timeoutMs: 30_000 },
  );
  assert.equal(notice.split(REFUSED).length - 1, 1, notice);
  assert.match(notice, /img\/fog\.png, img\/port\.png, img\/boat\.png: 网络错误：服务器拒绝了连接/, notice);
  assert.deepEqual(englishWords(notice, ['img/fog.png', 'img/port.png', 'img/boat.png']), [], notice);
  await keepScreenshot('writer-language-upload-refused.png', program);
});

test('a chapter that does not fit on a full disk is said in Chinese with its name, and saves once there is room', async (t) => {
  if (!mounted) {
    t.skip('no small file system can be mounted here (not root)');
    return;
  }
  // The disk fills up: what is left of the small file system goes to another file.
  const filler = join(novel, 'filler.bin');
  try {
    writeFileSync(filler, Buffer.alloc(Number(statfsSync(novel).bavail * statfsSync(novel).bsize) + 65536, 1));
  } catch (error) {
    assert.equal(error.code, 'ENOSPC');
  }
  assert.equal(statfsSync(novel).bavail, 0);

  const added = '潮水退了，灯塔还亮着。'.repeat(400);
  await page(
    'window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.setText(arguments[1]);',
    chapter,
    TEXT + added,
  );
  await page('window.__KESTRANE_PAGE__.editors.editor("pane-1").focus();');
  const desktop = desktopOf(program);
  desktop.pressKeys('ctrl+s');
  const box = await waitFor(
    'the save failure',
    () =>
      existsSync(dialogLog) &&
      readFileSync(dialogLog, 'utf8')
        .trim()
        .split('\n')
        .map((line) => JSON.parse(line))
        .at(-1),
  );
  assert.deepEqual(box, {
    title: '保存失败',
    message: '磁盘已满：ch.md 没有保存。请腾出一些空间后再保存。',
    ok: '确定',
    cancel: '',
  });
  await waitFor('the box on screen', () => desktop.dialogWindows().length === 1);
  await keepScreenshot('writer-language-disk-full.png', desktop);
  // A failure is closed with Escape: no Return on its way answers it unread.
  await desktop.answerDialog(() => desktop.pressKeys('Escape'));
  assert.equal(readFileSync(chapter, 'utf8'), TEXT);
  assert.equal(existsSync(`${chapter}.kestrane-tmp`), false);

  // Room again: the same save goes through.
  rmSync(filler);
  await page('window.__KESTRANE_PAGE__.editors.editor("pane-1").focus();');
  desktop.pressKeys('ctrl+s');
  await waitFor('the chapter on disk', () => readFileSync(chapter, 'utf8') === TEXT + added);
});
