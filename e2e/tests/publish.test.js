import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startOnProject } from '../lib/program.js';
import { json, readSettings, startStandIn, writeSettings } from '../lib/standin.js';
import { waitFor } from '../lib/wait.js';

// Publishing a chapter with two local images to a stand-in for the Medium
// service on this machine: the images go up first, their references are
// rewritten to the addresses the service gave, and the post comes last. A
// stand-in for a Ghost site lists the tags the dialog suggests.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
const JPG = Buffer.from('ffd8ffe000104a464946', 'hex');
const TEXT = [
  '# Chapter One',
  '',
  'The river at dawn. ![river](img/river.png "Dawn")',
  '',
  '![boat](./img/boat.jpg) and a known one: ![web](https://example.com/w.png)',
  '',
].join('\n');

let program;
let service;
let base;
let requests = [];
const page = (script, ...args) => program.session.execute(script, ...args);

// More tags than the dialog shows at once.
const GHOST_TAGS = [
  'Travel',
  'travel notes',
  ...Array.from({ length: 70 }, (_, i) => `Tag ${String(i).padStart(2, '0')}`),
];

/** The stand-in Ghost site: only its tag list is asked for. */
function ghost(request) {
  if (!/^Ghost [\w-]+\.[\w-]+\.[\w-]+$/.test(request.headers.authorization ?? ''))
    return json(401, { errors: [{ message: 'no token' }] });
  if (request.method === 'GET' && request.url === '/ghost/api/admin/tags/?limit=all')
    return json(200, { tags: GHOST_TAGS.map((name) => ({ name })) });
  return json(404, { errors: [{ message: 'not found' }] });
}

/** The stand-in Medium service: records each request and answers as the real one does. */
function medium(request, body) {
  if (request.headers.authorization !== 'Bearer tok-123')
    return json(401, { errors: [{ message: 'Token was invalid.' }] });
  if (request.method === 'GET' && request.url === '/v1/me')
    return json(200, { data: { id: 'u-1', username: 'writer' } });
  if (request.method === 'POST' && request.url === '/v1/images') {
    const name = /filename="([^"]+)"/.exec(body.toString('latin1'))?.[1];
    return json(201, { data: { url: `https://cdn.medium.test/${requests.length}-${name}` } });
  }
  if (request.method === 'POST' && request.url === '/v1/users/u-1/posts') {
    return json(201, { data: { id: 'post-9', url: 'https://medium.test/@writer/chapter-one-9' } });
  }
  return json(404, { errors: [{ message: 'not found' }] });
}

before(async () => {
  mkdirSync(join(novel, 'img'), { recursive: true });
  writeFileSync(chapter, TEXT);
  writeFileSync(join(novel, 'img', 'river.png'), PNG);
  writeFileSync(join(novel, 'img', 'boat.jpg'), JPG);
  service = await startStandIn((request, body) =>
    request.url.startsWith('/ghost/') ? ghost(request) : medium(request, body),
  );
  ({ base, requests } = service);
  writeSettings(home, {
    view: { wrap_file_names: true },
    publish: {
      channels: [
        { id: 'ch-1', name: 'My Medium', platform: 'medium', token: 'tok-123' },
        { id: 'ch-ghost', name: 'My Ghost', platform: 'ghost', admin_url: base, api_key: 'key-id:00ff10a9' },
      ],
    },
  });
  writeFileSync(join(novel, 'img', 'cover.png'), PNG);
  // A cover from outside the project: dropped by the writer, so it may be read.
  mkdirSync(join(home, 'Pictures'), { recursive: true });
  writeFileSync(join(home, 'Pictures', 'cover.png'), PNG);

  program = await startOnProject(novel, { home, env: { KESTRANE_TEST_MEDIUM_API: base }, open: chapter });
});

after(async () => {
  await program?.stop();
  await service?.close();
  rmSync(home, { recursive: true, force: true });
});

test('the channel test names the account', async () => {
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
  await waitFor('the settings screen', () => page("return document.querySelector('[data-section=publish]') !== null;"));
  await program.session.click('[data-section=publish]');
  await waitFor('the channel list', () => page("return document.querySelector('[data-channel=ch-1]') !== null;"));
  await program.session.click('[data-channel=ch-1] [data-channel-test]');
  await waitFor('the test result', () =>
    page("return document.querySelector('[data-channel-result]')?.dataset.channelResult ?? null;"),
  );
  assert.equal(await page("return document.querySelector('[data-channel-result]').dataset.channelResult;"), 'ok');
  assert.match(
    await page("return document.querySelector('[data-channel-result]').textContent;"),
    /Connected as @writer/,
  );
  await keepScreenshot('publish-settings.png', program);

  // A new channel is stored beside the first, the file's other sections kept.
  await program.session.click('[data-channel-add]');
  await waitFor('the channel form', () =>
    page("return document.querySelector('[data-entry-form] [data-field=token]') !== null;"),
  );
  await page(
    `const set = (key, value) => { const input = document.querySelector('[data-entry-form] [data-field=' + key + ']');
       input.value = value; input.dispatchEvent(new Event('input', { bubbles: true })); };
     set('name', 'Second'); set('token', 'tok-2');`,
  );
  await program.session.click('[data-entry-save]');
  const stored = () => readSettings(home);
  await waitFor('the new channel on disk', () => stored().publish.channels.length === 3);
  const channels = stored().publish.channels;
  assert.deepEqual(channels[0], { id: 'ch-1', name: 'My Medium', platform: 'medium', token: 'tok-123' });
  assert.equal(channels[2].name, 'Second');
  assert.equal(channels[2].token, 'tok-2');
  assert.match(channels[2].id, /^[0-9a-f-]{36}$/);
  assert.equal(stored().view?.wrap_file_names, true);

  // Deleted from the keyboard: the file loses it, and the keyboard moves on to Add.
  await waitFor('the new channel listed', () =>
    page(
      'return document.querySelector(`[data-channel="${arguments[0]}"] [data-entry-delete]`) !== null;',
      channels[2].id,
    ),
  );
  await page('document.querySelector(`[data-channel="${arguments[0]}"] [data-entry-delete]`).focus();', channels[2].id);
  desktopOf(program).pressKeys('Return');
  await waitFor('the channel gone from disk', () => stored().publish.channels.length === 2);
  await waitFor('the keyboard on Add', () => page('return document.activeElement?.dataset.channelAdd !== undefined;'));
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = false;');
  await waitFor('the settings screen to close', () =>
    page("return document.querySelector('[data-section=publish]') === null;"),
  );
});

/** The chosen tags' pills, each with its colour. */
const pills = () =>
  page(
    "return [...document.querySelectorAll('[data-publish-tag]')].map((p) => p.dataset.publishTag + ' ' + [...p.classList].find((c) => c.startsWith('colour-')));",
  );
const suggestionHeader = () =>
  page("return document.querySelector('[data-publish-suggestions] .header')?.textContent.trim() ?? null;");

test("tags are picked as pills from the Ghost site's tags, by keyboard and by mouse", async () => {
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () =>
    page("return document.querySelector('[data-share-channel=ch-ghost]') !== null;"),
  );
  await program.session.click('[data-share-channel=ch-ghost]');
  await waitFor("the site's tags", () => page("return document.querySelector('[data-publish-tags-toggle]') !== null;"));
  // A cover picked through the file chooser, and removed again.
  await program.session.type('[data-publish-cover-file]', join(novel, 'img', 'cover.png'));
  await waitFor('the chosen cover', () =>
    page("return document.querySelector('[data-publish-cover]')?.textContent ?? null;"),
  );
  assert.equal(await page("return document.querySelector('[data-publish-cover]').textContent;"), 'cover.png');
  await program.session.click('[data-publish-remove-cover]');
  await waitFor('the cover removed', () => page("return document.querySelector('[data-publish-cover]') === null;"));

  const desktop = desktopOf(program);
  await page("document.querySelector('[data-publish-field=tags]').focus();");
  // 72 tags: the first 60 are shown, and the header says how many there are.
  await waitFor('the suggestions', async () => (await suggestionHeader()) === 'Available tags (60/72)');
  assert.equal(await page("return document.querySelectorAll('[data-publish-suggestion]').length;"), 60);
  desktop.typeText('TRAV');
  await waitFor('the matching tags', async () => (await suggestionHeader()) === 'Available tags (2/72)');
  desktop.pressKeys('Down Return');
  await waitFor('the first pill', async () => (await pills()).length === 1);
  desktop.typeText('dawn,');
  await waitFor('the typed tag', async () => (await pills()).length === 2);
  // Backspace in the empty field takes the last tag back.
  desktop.pressKeys('BackSpace');
  await waitFor('the last tag removed', async () => (await pills()).length === 1);
  desktop.typeText('dusk');
  desktop.pressKeys('Return');
  await waitFor('the second pill', async () => (await pills()).length === 2);
  await program.session.click('[data-publish-suggestion="Tag 05"]');
  await waitFor('the picked tag', async () => (await pills()).length === 3);
  assert.deepEqual(await pills(), ['Travel colour-0', 'dusk colour-1', 'Tag 05 colour-1']);
  assert.equal(await page('return document.activeElement?.dataset.publishField ?? null;'), 'tags');
  assert.equal(await suggestionHeader(), 'Available tags (60/69)');
  await keepScreenshot('publish-tags.png', program);

  // Escape closes the suggestions first, then the dialog.
  desktop.pressKeys('Escape');
  await waitFor('the suggestions to close', async () => (await suggestionHeader()) === null);
  assert.equal(await page("return document.querySelector('[data-publish-dialog]') !== null;"), true);
  desktop.pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-publish-dialog]') === null;"));
});

test('a chapter with two local images is published with its links rewritten', async () => {
  requests.length = 0;
  // An edit not yet saved is part of what is published: the text comes from the open document.
  await page(
    'window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.setText(arguments[1]);',
    chapter,
    `${TEXT}Written just now.\n`,
  );
  // By keyboard: the share button, then the channel, each with a visible ring.
  await page('document.querySelector(arguments[0]).focus();', '[data-share-button="pane-1"]');
  const desktop = desktopOf(program);
  desktop.pressKeys('Return');
  // The menu opens on its first item, the upload of the local images; the channels follow it.
  await waitFor('the first item to take the focus', () =>
    page('return document.activeElement?.dataset.shareUploadImages !== undefined;'),
  );
  desktop.pressKeys('Down');
  await waitFor('the channel to take the focus', () =>
    page('return document.activeElement?.dataset.shareChannel ?? null;'),
  );
  assert.deepEqual(
    await page('const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];'),
    ['solid', '2px'],
  );
  desktop.pressKeys('Return');
  await waitFor('the publish dialog', () => page("return document.querySelector('[data-publish-dialog]') !== null;"));
  assert.equal(await page("return document.querySelector('[data-publish-field=title]').value;"), 'Chapter One');
  assert.equal(await page("return document.querySelector('[data-publish-field=slug]').value;"), 'chapter-one');
  assert.equal(await page('return document.activeElement?.dataset.publishField ?? null;'), 'title');
  // A tag typed, and a cover from outside the project dragged from the desktop onto the cover area.
  await page("document.querySelector('[data-publish-field=tags]').focus();");
  desktop.typeText('river');
  desktop.pressKeys('Return');
  await waitFor('the tag', async () => (await pills()).length === 1);
  const [x, y] = await page(`const r = document.querySelector('[data-publish-cover-area]').getBoundingClientRect();
    return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + window.outerHeight - window.innerHeight + r.top + r.height / 2)];`);
  assert.equal(await desktop.dragFiles([join(realpathSync(home), 'Pictures', 'cover.png')], { to: [x, y] }), 'copy');
  await waitFor('the cover', () => page("return document.querySelector('[data-publish-cover]')?.textContent ?? null;"));
  assert.equal(await page("return document.querySelector('[data-publish-cover]').textContent;"), 'cover.png');
  assert.match(
    await page("return document.querySelector('[data-publish-cover-area] img').src;"),
    /^data:image\/png;base64,iVBORw0KGgo/,
  );
  // The drop was the dialog's: no tab opened for it.
  assert.deepEqual(await page('return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath);'), [chapter]);
  await keepScreenshot('publish-dialog.png', program);

  await program.session.click('[data-publish-submit]');
  await waitFor(
    'the published link',
    () => page("return document.querySelector('[data-publish-link]')?.textContent ?? null;"),
    {
      timeoutMs: 30_000,
    },
  );
  assert.equal(
    await page("return document.querySelector('[data-publish-link]').textContent;"),
    'https://medium.test/@writer/chapter-one-9',
  );
  assert.equal(await page('return document.activeElement?.dataset.publishClose !== undefined;'), true);
  await keepScreenshot('publish-done.png', program);

  assert.deepEqual(
    requests.map((r) => `${r.method} ${r.url}`),
    ['POST /v1/images', 'POST /v1/images', 'POST /v1/images', 'GET /v1/me', 'POST /v1/users/u-1/posts'],
  );
  assert.match(requests[2].body.toString('latin1'), /filename="cover.png"\r\nContent-Type: image\/png/);
  assert.match(
    requests[0].body.toString('latin1'),
    /name="image"; filename="river.png"\r\nContent-Type: image\/png\r\n\r\n\x89PNG/,
  );
  assert.match(requests[1].body.toString('latin1'), /filename="boat.jpg"\r\nContent-Type: image\/jpeg/);
  const post = JSON.parse(requests[4].body.toString('utf8'));
  assert.equal(post.title, 'Chapter One');
  assert.deepEqual(post.tags, ['river']);
  assert.equal(post.contentFormat, 'markdown');
  assert.equal(post.publishStatus, 'public');
  assert.equal(post.canonicalUrl, undefined);
  assert.equal(
    post.content,
    `${TEXT}Written just now.\n`
      .replace('img/river.png', 'https://cdn.medium.test/1-river.png')
      .replace('./img/boat.jpg', 'https://cdn.medium.test/2-boat.jpg'),
  );
});

test('the dialog and the section speak Chinese', async () => {
  if (await page("return document.querySelector('[data-publish-close]') !== null;")) {
    await program.session.click('[data-publish-close]');
    await waitFor('the dialog to close', () =>
      page("return document.querySelector('[data-publish-dialog]') === null;"),
    );
  }
  await page("window.__KESTRANE_PAGE__.i18n.locale = 'zh-CN';");
  await waitFor('the Chinese share button', () =>
    page(
      "return document.querySelector('[data-share-button=\"pane-1\"]')?.textContent.trim() === '分享 / 导出 / 发布';",
    ),
  );
  await program.session.click('[data-share-button="pane-1"]');
  await waitFor('the share menu', () => page("return document.querySelector('[data-share-channel=ch-1]') !== null;"));
  await program.session.click('[data-share-channel=ch-1]');
  await waitFor('the Chinese dialog', () =>
    page("return document.querySelector('[data-publish-dialog] h2')?.textContent === '发布到 My Medium';"),
  );
  await keepScreenshot('publish-dialog-zh.png', program);
  desktopOf(program).pressKeys('Escape');
  await waitFor('the dialog to close', () => page("return document.querySelector('[data-publish-dialog]') === null;"));

  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
  await waitFor('the settings screen', () => page("return document.querySelector('[data-section=publish]') !== null;"));
  await program.session.click('[data-section=publish]');
  await waitFor('the Chinese section', () =>
    page("return document.querySelector('[data-channel-add]')?.textContent === '添加渠道';"),
  );
  await keepScreenshot('publish-settings-zh.png', program);
  await page("window.__KESTRANE_PAGE__.ui.settingsOpen = false; window.__KESTRANE_PAGE__.i18n.locale = 'en';");
});
